/*
 * Prepares the firmware-reserved RAM a flash tool works in. A compile-time check proves that the
 * ranges in the header's table are disjoint; install() then zeroes them all and fills in the two
 * descriptors, whose fields hold the buffers' addresses.
 */
#include "sim/firmware/FlashDescriptors.h"

#include <vector>

#include "sim/core/Endian.h"

namespace sim {

namespace FlashDescriptors {

namespace {

// The buffers must not overlap one another: a tool that fills one would spoil the next.
constexpr bool buffersApart()
{
    for (const Buffer &a : kBuffers) {
        for (const Buffer &b : kBuffers) {
            // Ranges are half-open, so touching neighbours pass: the query buffer ends at
            // 0x7FD10400, exactly where the capsule load request begins.
            if (&a != &b && a.address < b.address + b.size && b.address < a.address + a.size)
                return false;
        }
    }
    return true;
}
static_assert(buffersApart());

} // namespace

const char *install(PhysicalMemory &memory)
{
    for (const Buffer &buffer : kBuffers) {
        std::vector<uint8_t> zeros(buffer.size, 0);
        // A failure stops here with earlier buffers already zeroed but no pointers written to
        // either descriptor.
        if (!memory.writeBytes(buffer.address, zeros))
            return buffer.name;
    }
    std::vector<uint8_t> kflh(kKflhSize, 0);
    writeLe32(kflh, kKflhFlashData, kFlashDataBuffer);
    writeLe32(kflh, kKflhRequestBlock, kFlashRequestBlock);
    writeLe32(kflh, kKflhQuery, kQueryBuffer);
    writeLe32(kflh, kKflhCapsuleLoad, kCapsuleLoadRequest);
    writeLe32(kflh, kKflhCapsuleChunk, kCapsuleChunkBuffer);
    writeLe32(kflh, kKflhCapsuleVerify, kCapsuleVerifyRequest);
    std::vector<uint8_t> knvb(kKnvbSize, 0);
    writeLe32(knvb, kKnvbVariableRequest, kVariableRequest);
    writeLe32(knvb, kKnvbVariableParameters, kVariableParameters);
    writeLe32(knvb, kKnvbNameBuffer, kVariableNameBuffer);
    writeLe32(knvb, kKnvbDataBuffer, kVariableDataBuffer);
    // Both descriptors are entries of kBuffers, so the loop above has already written these same
    // ranges successfully.
    memory.writeBytes(kKflhAddress, kflh);
    memory.writeBytes(kKnvbAddress, knvb);
    return nullptr;
}

} // namespace FlashDescriptors

} // namespace sim
