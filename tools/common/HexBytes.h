// Bytes written as hex digit pairs, the way the tools take a data area or a variable's bytes on the
// command line: "de:ad be EF". Blanks and colons may stand between pairs, not inside one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Hex {

inline int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes, or nothing when the text holds anything else, an odd digit, or no byte at all.
inline std::optional<std::vector<uint8_t>> parseHexBytes(std::string_view text)
{
    std::vector<uint8_t> bytes;
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == ':') {
            if (high >= 0)
                return std::nullopt;
            continue;
        }
        int digit = digitValue(c);
        if (digit < 0)
            return std::nullopt;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0 || bytes.empty())
        return std::nullopt;
    return bytes;
}

} // namespace Hex
