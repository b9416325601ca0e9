#include "sim/firmware/Guid.h"

#include <fmt/format.h>

namespace sim {

namespace {

// Where each byte of the memory form comes from in the text: the index of its first hex digit.
// Data1 (bytes 0-3), Data2 (4-5) and Data3 (6-7) are little-endian numbers, so their bytes run
// backwards through their groups; Data4 (8-15) is in text order.
constexpr std::array<std::size_t, Guid::kSize> kDigitAt = {6,  4,  2,  0,  11, 9,  16, 14,
                                                           19, 21, 24, 26, 28, 30, 32, 34};
constexpr std::size_t kTextLength = 36;
constexpr std::array<std::size_t, 4> kDashAt = {8, 13, 18, 23};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<Guid> Guid::parse(std::string_view text)
{
    if (text.size() == kTextLength + 2 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, kTextLength);
    if (text.size() != kTextLength)
        return std::nullopt;
    for (std::size_t i = 0; i < kTextLength; i++) {
        bool dash = i == kDashAt[0] || i == kDashAt[1] || i == kDashAt[2] || i == kDashAt[3];
        if (dash ? text[i] != '-' : hexDigit(text[i]) < 0)
            return std::nullopt;
    }
    std::array<uint8_t, kSize> bytes{};
    for (std::size_t i = 0; i < kSize; i++)
        bytes[i] = uint8_t(hexDigit(text[kDigitAt[i]]) << 4 | hexDigit(text[kDigitAt[i] + 1]));
    return Guid(bytes);
}

Guid Guid::fromBytes(std::span<const uint8_t, kSize> bytes)
{
    std::array<uint8_t, kSize> copy{};
    for (std::size_t i = 0; i < kSize; i++)
        copy[i] = bytes[i];
    return Guid(copy);
}

std::string Guid::text() const
{
    std::string out(kTextLength, '-');
    for (std::size_t i = 0; i < kSize; i++) {
        std::string pair = fmt::format("{:02X}", bytes_[i]);
        out[kDigitAt[i]] = pair[0];
        out[kDigitAt[i] + 1] = pair[1];
    }
    return out;
}

} // namespace sim
