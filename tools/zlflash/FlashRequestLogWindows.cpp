#include "tools/zlflash/FlashRequestLog.h"

#include <windows.h>
// windows.h defines CDECL empty; zl/abi.h defines it again.
#undef CDECL
#include "sim/core/Endian.h"
#include "zl/zlio.h"

namespace zlflash {

namespace FlashRequestLog {

namespace {

// The BIOS's SMI command port and the request block the flash SMIs name in register value 1:
// data buffer, request flags, offset and length (32 bits each), then the status byte.
constexpr uint16_t kSmiPort = 0xB2;
constexpr uint32_t kRequestBlockSize = 17;
constexpr std::size_t kOffsetAt = 8;
constexpr std::size_t kLengthAt = 12;
constexpr std::size_t kStatusAt = 16;

std::vector<FlashRequest> served;

uint32_t STDCALL recordingSetPortValReg(uint16_t port, uint32_t value, uint8_t size, ZlioRegs regs)
{
    uint32_t result = SetPortValReg(port, value, size, regs);
    if (port != kSmiPort || value < kBegin || value > kEnd)
        return result;
    FlashRequest request;
    request.code = uint8_t(value);
    HANDLE handle = nullptr;
    if (auto *block =
            static_cast<const uint8_t *>(MapPhysToLin(PHYS(regs.v[1]), kRequestBlockSize, &handle))) {
        request.offset = sim::readLe32(block + kOffsetAt);
        request.length = sim::readLe32(block + kLengthAt);
        request.done = block[kStatusAt] == 0;
        UnmapPhysicalMemory(handle, const_cast<uint8_t *>(block));
    }
    served.push_back(request);
    return result;
}

} // namespace

void clear()
{
    served.clear();
}

std::size_t size()
{
    return served.size();
}

std::vector<FlashRequest> requests()
{
    return served;
}

void *driverHook()
{
    return reinterpret_cast<void *>(&recordingSetPortValReg);
}

} // namespace FlashRequestLog

} // namespace zlflash
