// What a set of flash requests would cost on the board's SPI NOR part, and the fewest requests
// that turn one flash image into another.
//
// The part is a typical 128 Mbit SPI NOR: it erases 4 KiB sectors (about 45 ms each) and programs
// 256-byte pages (about 0.7 ms each); programming only clears bits. An erase request costs every
// sector its range touches, a write request every page its range touches.
//
// The fewest requests: a 4 KiB block whose new bytes equal the old needs nothing; one whose new
// bytes only clear bits needs a write and no erase (its pages that differ are programmed); any
// other needs an erase, then a write of its pages that are not left erased (none when the whole
// new block is 0xFF). One request per block, as the BIOS's requests go.
#pragma once

#include <cstdint>
#include <span>

namespace zlbench {

namespace FlashCost {

constexpr uint32_t kSectorSize = 0x1000;
constexpr uint32_t kPageSize = 256;
constexpr double kSectorEraseMs = 45.0;
constexpr double kPageProgramMs = 0.7;

struct Requests {
    uint32_t erases = 0;
    uint32_t writes = 0;
    uint64_t sectorsErased = 0;
    uint64_t pagesProgrammed = 0;
    uint64_t bytesWritten = 0;

    void addErase(uint32_t offset, uint32_t length);
    void addWrite(uint32_t offset, uint32_t length);
    // The time the part takes for the sectors and pages, in milliseconds.
    double spiMilliseconds() const;
};

// The fewest requests that make `before` read as `after` (images of the same size; a trailing
// part block shorter than 4 KiB counts as a block).
Requests leastRequests(std::span<const uint8_t> before, std::span<const uint8_t> after);

} // namespace FlashCost

} // namespace zlbench
