/*
 * Models one page of registers in which only the limit register keeps what software stores. A
 * second buffer holds the read-only contents, and settle copies them back over stray writes.
 */
#include "sim/devices/GraphicsRatioRegisters.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace sim {

namespace {

constexpr uint64_t kRegisterLength = 4;

} // namespace

GraphicsRatioRegisters::GraphicsRatioRegisters(const ProfileNode &section)
    : page_(section.numberOr("page", kDefaultPage, 0x100000000ull - kPageLength)), bytes_(kPageLength, 0),
      fixed_(kPageLength, 0)
{
    if (page_ % kPageLength != 0)
        section.failAt(section.key() + ".page", fmt::format("0x{:X}", page_), "an address aligned to 4 KiB");
    // The capability goes into fixed_ before the copy to bytes_; the limit is set only in bytes_,
    // because it is the writable part.
    fixed_[kCapabilityOffset] = uint8_t(section.numberOr("maxRatio", kDefaultMaxRatio, 0xFF));
    bytes_ = fixed_;
    bytes_[kLimitOffset] = uint8_t(section.numberOr("limit", kNoLimit, 0xFF));
}

void GraphicsRatioRegisters::settle(uint64_t offset, uint64_t length)
{
    uint64_t end = std::min(kPageLength, offset + length);
    for (uint64_t at = offset; at < end; at++) {
        // All four bytes of the limit register are spared, not just the low one set at
        // construction.
        if (at < kLimitOffset || at >= kLimitOffset + kRegisterLength)
            bytes_[at] = fixed_[at];
    }
}

void GraphicsRatioRegisters::save(Json &profile) const
{
    Json section = Json::object();
    section["page"] = fmt::format("0x{:X}", page_);
    section["limit"] = fmt::format("0x{:X}", limit());
    section["maxRatio"] = maxRatio();
    profile[kSection] = std::move(section);
}

} // namespace sim
