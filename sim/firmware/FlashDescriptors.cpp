/*
 * Publishes the flash-service descriptors by clearing every range in kBuffers and then writing the
 * buffer addresses into the two descriptors. The table drives both the clearing and a compile-time
 * overlap check, so a range missing from it gets neither.
 */
#include "sim/firmware/FlashDescriptors.h"

#include <vector>

namespace sim {

namespace FlashDescriptors {

namespace {

void put32(std::vector<uint8_t> &bytes, uint32_t at, uint32_t value)
{
    for (unsigned i = 0; i < 4; i++)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

// The buffers must not overlap one another: a tool that fills one would spoil the next.
constexpr bool buffersApart()
{
    for (const Buffer &a : kBuffers) {
        for (const Buffer &b : kBuffers) {
            // Ranges are half-open, so neighbours may touch: the capsule load request ends at
            // 0x7FD10500, exactly where the verify request starts.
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
    // Clearing doubles as the RAM probe, and it covers the descriptors too, so it must come before
    // they are filled. A failure returns with earlier buffers already zeroed but no addresses
    // published.
    for (const Buffer &buffer : kBuffers) {
        std::vector<uint8_t> zeros(buffer.size, 0);
        if (!memory.writeBytes(buffer.address, zeros))
            return buffer.name;
    }
    std::vector<uint8_t> kflh(kKflhSize, 0);
    put32(kflh, kKflhFlashData, kFlashDataBuffer);
    put32(kflh, kKflhRequestBlock, kFlashRequestBlock);
    put32(kflh, kKflhQuery, kQueryBuffer);
    put32(kflh, kKflhCapsuleLoad, kCapsuleLoadRequest);
    put32(kflh, kKflhCapsuleChunk, kCapsuleChunkBuffer);
    put32(kflh, kKflhCapsuleVerify, kCapsuleVerifyRequest);
    std::vector<uint8_t> knvb(kKnvbSize, 0);
    put32(knvb, kKnvbVariableRequest, kVariableRequest);
    put32(knvb, kKnvbVariableParameters, kVariableParameters);
    put32(knvb, kKnvbNameBuffer, kVariableNameBuffer);
    put32(knvb, kKnvbDataBuffer, kVariableDataBuffer);
    memory.writeBytes(kKflhAddress, kflh);
    memory.writeBytes(kKnvbAddress, knvb);
    return nullptr;
}

} // namespace FlashDescriptors

} // namespace sim
