/*
 * Counts flash requests in the units the part works in and prices those counts in milliseconds. A
 * tally grows through addErase and addWrite, one call per request, while leastRequests fills one
 * by walking two images block by block, so that both kinds can be compared and priced the same
 * way.
 */
#include "tools/zlbench/FlashCost.h"

#include <algorithm>
#include <stdexcept>

namespace zlbench {

namespace FlashCost {

namespace {

// The units of `unit` bytes that [offset, offset + length) touches.
uint64_t unitsTouched(uint32_t offset, uint32_t length, uint32_t unit)
{
    if (length == 0)
        return 0;
    uint64_t first = offset / unit;
    // The sum is widened to 64 bits so that a range near 4 GiB does not wrap. Offset 0xFF0 with
    // length 0x20 and unit 0x1000 ends at 0x100F: first is 0, last is 1, two units.
    uint64_t last = (uint64_t(offset) + length - 1) / unit;
    return last - first + 1;
}

bool allErased(std::span<const uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

} // namespace

void Requests::addErase(uint32_t offset, uint32_t length)
{
    erases++;
    sectorsErased += unitsTouched(offset, length, kSectorSize);
}

void Requests::addWrite(uint32_t offset, uint32_t length)
{
    writes++;
    pagesProgrammed += unitsTouched(offset, length, kPageSize);
    bytesWritten += length;
}

double Requests::spiMilliseconds() const
{
    return double(sectorsErased) * kSectorEraseMs + double(pagesProgrammed) * kPageProgramMs;
}

Requests leastRequests(std::span<const uint8_t> before, std::span<const uint8_t> after)
{
    if (before.size() != after.size())
        throw std::invalid_argument("flash images of different sizes");
    Requests least;
    for (std::size_t block = 0; block < before.size(); block += kSectorSize) {
        const std::size_t size = std::min<std::size_t>(kSectorSize, before.size() - block);
        std::span<const uint8_t> old = before.subspan(block, size);
        std::span<const uint8_t> now = after.subspan(block, size);
        if (std::equal(old.begin(), old.end(), now.begin()))
            continue;
        bool erase = false;
        // A bit set in the new byte but clear in the old one needs an erase: 0xF0 to 0x30 gives 0,
        // 0xF0 to 0x0F gives 0x0F.
        for (std::size_t i = 0; i < size && !erase; i++)
            erase = (now[i] & ~old[i]) != 0;
        if (erase)
            least.addErase(uint32_t(block), uint32_t(size));

        // The pages to program, from the block's first to its last; the write request spans them.
        uint64_t pages = 0;
        std::size_t first = size, end = 0;
        for (std::size_t page = 0; page < size; page += kPageSize) {
            const std::size_t length = std::min<std::size_t>(kPageSize, size - page);
            std::span<const uint8_t> want = now.subspan(page, length);
            // An erase takes the old bytes with it, so even an unchanged page must be programmed
            // again unless it is all 0xFF.
            const bool program =
                erase ? !allErased(want) : !std::equal(want.begin(), want.end(), old.begin() + page);
            if (program) {
                pages++;
                first = std::min(first, page);
                end = page + length;
            }
        }
        if (pages > 0) {
            // Counted directly because addWrite would charge the gaps too: with only pages 1 and 3
            // to program, first is 256 and end is 1024, which is 768 bytes but two pages.
            least.writes++;
            least.pagesProgrammed += pages;
            least.bytesWritten += end - first;
        }
    }
    return least;
}

} // namespace FlashCost

} // namespace zlbench
