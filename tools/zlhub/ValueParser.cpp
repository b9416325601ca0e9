/*
 * Turns typed text into 32-bit values and operation numbers, and operation numbers back into text.
 * Magnitudes are read into 64 bits first, so the range checks see the whole number before it is
 * narrowed. Malformed and out-of-range input both give null.
 */
#include "tools/zlhub/ValueParser.h"

#include <fmt/format.h>

#include <array>
#include <charconv>

namespace zlhub {

namespace ValueParser {

namespace {

// Order matters: a name's position plus one is its operation number.
constexpr std::array<const char *, 3> operationNames = {"persist", "now", "both"};

bool isHexPrefix(std::string_view text)
{
    // A bare "0x" is no prefix here; it goes to the decimal parse, which stops at the 'x' and
    // gives null.
    return text.size() > 2 && text[0] == '0' && (text[1] | 0x20) == 'x';
}

// Digits only, in the given base; from_chars alone would accept a leading sign.
std::optional<uint64_t> parseDigits(std::string_view digits, int base)
{
    if (digits.empty() || digits[0] == '-' || digits[0] == '+')
        return std::nullopt;
    uint64_t result = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result, base);
    // Checking the end refuses trailing characters: "12a" stops after 12.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return result;
}

std::optional<uint64_t> parseMagnitude(std::string_view text)
{
    if (isHexPrefix(text))
        return parseDigits(text.substr(2), 16);
    return parseDigits(text, 10);
}

} // namespace

std::optional<uint32_t> parseValue(std::string_view text)
{
    if (!text.empty() && text[0] == '-') {
        // Base 10 only, so "-0x10" is refused.
        auto magnitude = parseDigits(text.substr(1), 10);
        if (!magnitude || *magnitude > 0x80000000u)
            return std::nullopt;
        // Unsigned subtraction wraps to two's complement: "-1" gives 0xFFFFFFFF.
        return static_cast<uint32_t>(0u - static_cast<uint32_t>(*magnitude));
    }
    return parseUnsigned(text, UINT32_MAX);
}

std::optional<uint32_t> parseUnsigned(std::string_view text, uint32_t maximum)
{
    auto magnitude = parseMagnitude(text);
    if (!magnitude || *magnitude > maximum)
        return std::nullopt;
    return static_cast<uint32_t>(*magnitude);
}

std::optional<uint32_t> parseOperation(std::string_view text)
{
    for (size_t i = 0; i < operationNames.size(); ++i)
        if (text == operationNames[i])
            return static_cast<uint32_t>(i + 1);
    return parseUnsigned(text, UINT32_MAX);
}

const char *operationName(uint32_t operation)
{
    // Zero is excluded before the subtraction, which would otherwise wrap past the array.
    return operation >= 1 && operation <= operationNames.size() ? operationNames[operation - 1] : nullptr;
}

std::string operationText(uint32_t operation)
{
    const char *name = operationName(operation);
    return name != nullptr ? fmt::format("{} ({})", operation, name) : fmt::format("{}", operation);
}

} // namespace ValueParser

} // namespace zlhub
