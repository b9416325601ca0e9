/*
 * Builds the text and JSON pieces that the variable commands put together; it prints nothing
 * itself. line() sets the key column that header() and field() share, hexDump() formats each row
 * through bytes(), and field() adds the number only where value() can read one.
 */
#include "tools/zlboard/VariableText.h"

#include <fmt/format.h>

#include <algorithm>

namespace zlboard {

namespace VariableText {

namespace {

constexpr std::size_t keyWidth = 12; // "old bytes" and room
constexpr std::size_t bytesPerLine = 16;
constexpr std::size_t minimumOffsetDigits = 4;

} // namespace

std::string line(std::string_view key, std::string_view text)
{
    // The width is a minimum: a longer key is not cut but pushes its text to the right.
    return fmt::format("{:<{}}{}\n", key, keyWidth, text);
}

std::string header(const sim::UefiVariable &variable)
{
    std::string text = line("name", variable.name());
    text += line("guid", variable.guid().text());
    text += line("attributes", fmt::format("0x{:X} ({})", variable.attributes(),
                                           sim::UefiVariable::attributeText(variable.attributes())));
    text += line("size", fmt::format("{} (0x{:X})", variable.size(), variable.size()));
    return text;
}

Json headerJson(const sim::UefiVariable &variable)
{
    return Json{
        {"name", variable.name()},
        {"guid", variable.guid().text()},
        {"attributes", variable.attributes()},
        {"size", variable.size()},
    };
}

std::string hexDump(std::span<const uint8_t> data, uint64_t first)
{
    std::size_t digits = minimumOffsetDigits;
    // The last byte's offset sets the width for all lines. A dump ending at 0xFFFF keeps 4 digits;
    // one ending at 0x10000 takes 5, as 0x10000 >> 16 is 1. Without the size test, empty data at
    // offset 0 would wrap round to the largest number.
    while (data.size() > 0 && ((first + data.size() - 1) >> (4 * digits)) != 0)
        digits++;
    std::string text;
    for (std::size_t start = 0; start < data.size(); start += bytesPerLine) {
        // The last line may be shorter, and subspan() must not reach past the data.
        std::size_t count = std::min(bytesPerLine, data.size() - start);
        text += fmt::format("{:0{}X}  {}\n", first + start, digits, bytes(data.subspan(start, count)));
    }
    return text;
}

std::string bytes(std::span<const uint8_t> data)
{
    std::string text;
    for (std::size_t i = 0; i < data.size(); i++)
        text += fmt::format("{}{:02X}", i == 0 ? "" : " ", data[i]);
    return text;
}

std::optional<uint64_t> value(std::span<const uint8_t> field)
{
    std::size_t size = field.size();
    if (size != 1 && size != 2 && size != 4 && size != 8)
        return std::nullopt;
    uint64_t result = 0;
    // Bytes 2C 01 give 0x2C + 0x100 = 300. The cast comes before the shift, since a plain int
    // cannot be shifted by 32 bits or more.
    for (std::size_t i = 0; i < size; i++)
        result |= uint64_t(field[i]) << (8 * i);
    return result;
}

std::string valueText(uint64_t value, std::size_t size)
{
    // Two hex digits for each byte: 100 in a field of 4 bytes is "0x00000064 (100)".
    return fmt::format("0x{:0{}X} ({})", value, 2 * size, value);
}

std::string field(std::span<const uint8_t> field, std::string_view prefix)
{
    std::string text = line(fmt::format("{}bytes", prefix), bytes(field));
    if (std::optional<uint64_t> number = value(field))
        text += line(fmt::format("{}value", prefix), valueText(*number, field.size()));
    return text;
}

} // namespace VariableText

} // namespace zlboard
