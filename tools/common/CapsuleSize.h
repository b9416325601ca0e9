// The report of a file whose size cannot be this board's capsule, worded alike by every tool that
// reads capsules (zlcapsule, zlflash).
#pragma once

#include "sim/firmware/CapsuleLayout.h"

#include <fmt/format.h>

#include <cstddef>
#include <string>

namespace CapsuleSize {

inline std::string notValid(const std::string &path, std::size_t size)
{
    return fmt::format("{}: capsule size not valid: got 0x{:X} bytes but expected 0x{:X}", path, size,
                       sim::capsule::kCapsuleSize);
}

} // namespace CapsuleSize
