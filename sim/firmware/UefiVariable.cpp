/*
 * Packs and unpacks little-endian numbers in a variable's data and renders attribute bits as text;
 * both field accessors ask holdsField first, so a refused field touches no byte.
 */
#include "sim/firmware/UefiVariable.h"

#include <utility>

#include <fmt/format.h>

namespace sim {

bool UefiVariable::holdsField(uint64_t offset, uint64_t size) const
{
    // The first test keeps the subtraction from wrapping. Adding instead could wrap: offset 8 plus
    // size 2^64-1 comes to 7 and would pass.
    return offset <= data_.size() && size <= data_.size() - offset;
}

std::optional<uint64_t> UefiVariable::readField(uint64_t offset, unsigned size) const
{
    if (size == 0 || size > 8 || !holdsField(offset, size))
        return std::nullopt;
    uint64_t value = 0;
    for (unsigned i = 0; i < size; i++)
        value |= uint64_t(data_[offset + i]) << (8 * i);
    return value;
}

bool UefiVariable::writeField(uint64_t offset, unsigned size, uint64_t value)
{
    if (size == 0 || size > 8 || !holdsField(offset, size))
        return false;
    for (unsigned i = 0; i < size; i++)
        data_[offset + i] = uint8_t(value >> (8 * i));
    return true;
}

std::string UefiVariable::attributeText(uint32_t attributes)
{
    const std::pair<uint32_t, const char *> known[] = {
        {kNonVolatile, "NV"}, {kBootServiceAccess, "BS"}, {kRuntimeAccess, "RT"}};
    std::string text;
    for (const auto &[bit, label] : known) {
        if (attributes & bit)
            text += (text.empty() ? "" : "+") + std::string(label);
        // Clearing each named bit leaves only the unknown ones for the hex part: 0x45 becomes
        // "NV+RT+0x40".
        attributes &= ~bit;
    }
    if (attributes != 0)
        text += fmt::format("{}0x{:X}", text.empty() ? "" : "+", attributes);
    return text.empty() ? "none" : text;
}

} // namespace sim
