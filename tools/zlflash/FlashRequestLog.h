// The flash requests (SMIs 0x20 to 0x24) the board's BIOS served during a call, oldest first, from
// which a command reports how many blocks it erased and wrote.
//
// On Linux this is the simulated board's own request log (the flash SMI handler's). ZLIO.dll
// exports only the driver's C functions and the control interface, so under Windows the tool keeps
// the same record itself: the library's SetPortValReg import passes through the tool, which reads
// the request block back once the SMI has been handled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zlflash {

struct FlashRequest {
    uint8_t code = 0; // 0x20 begin, 0x21 ClearNV, 0x22 erase, 0x23 write, 0x24 end
    uint32_t offset = 0;
    uint32_t length = 0;
    bool done = false; // the BIOS answered the request with status 0
};

namespace FlashRequestLog {

constexpr uint8_t kBegin = 0x20;
constexpr uint8_t kClearNv = 0x21;
constexpr uint8_t kErase = 0x22;
constexpr uint8_t kWrite = 0x23;
constexpr uint8_t kEnd = 0x24;

// Forgets the requests served so far.
void clear();
// How many requests were served since the last clear(); cheap enough for every progress notification.
std::size_t size();
std::vector<FlashRequest> requests();

#if defined(_WIN32)
// The SetPortValReg the library's ZLIO.dll import is pointed at.
void *driverHook();
#endif

} // namespace FlashRequestLog

} // namespace zlflash
