/*
 * Converts names between UTF-8 and UTF-16 one code point at a time. toUtf16 takes code points from
 * decodeUtf8 and splits those above 0xFFFF into surrogate pairs; toUtf8 joins pairs and passes
 * each code point to encodeUtf8. One bad sequence turns the whole result into nullopt, so no
 * partial name comes back. Empty input converts to an empty string, so a caller that needs a name
 * must test for that itself.
 */
#include "sim/firmware/UefiVariableName.h"

#include <cstdint>

namespace sim {

namespace {

constexpr char32_t kHighSurrogate = 0xD800;
constexpr char32_t kLowSurrogate = 0xDC00;
constexpr char32_t kSurrogateEnd = 0xE000;
constexpr char32_t kLargestCodePoint = 0x10FFFF;

// One code point of UTF-8 starting at `at`, which moves past it; nullopt when the bytes are not the
// shortest encoding of a code point.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t &at)
{
    // Not bounds-checked: `at` must be below text.size(), as the loop in toUtf16 ensures.
    auto lead = uint8_t(text[at++]);
    if (lead < 0x80)
        return lead;
    // Lead byte pattern, payload bits it carries, continuation bytes, smallest code point so encoded.
    struct Form {
        uint8_t mask;
        uint8_t pattern;
        std::size_t more;
        char32_t smallest;
    };
    // 0xE2 & 0xF0 is 0xE0, so two bytes follow. A stray continuation byte (0x80 to 0xBF) or a lead
    // from 0xF8 up matches no row.
    constexpr Form kForms[] = {{0xE0, 0xC0, 1, 0x80}, {0xF0, 0xE0, 2, 0x800}, {0xF8, 0xF0, 3, 0x10000}};
    const Form *form = nullptr;
    for (const Form &f : kForms) {
        if ((lead & f.mask) == f.pattern)
            form = &f;
    }
    if (form == nullptr)
        return std::nullopt;
    std::size_t more = form->more;
    char32_t smallest = form->smallest;
    char32_t point = lead & uint8_t(~form->mask);
    for (std::size_t i = 0; i < more; i++) {
        if (at >= text.size() || (uint8_t(text[at]) & 0xC0) != 0x80)
            return std::nullopt;
        // For E2 82 AC the point grows from 0x2 to 0x82 to 0x20AC.
        point = point << 6 | (uint8_t(text[at++]) & 0x3F);
    }
    // C0 80 decodes to 0, below the 0x80 its form starts at, and is refused as overlong.
    if (point < smallest || point > kLargestCodePoint || (point >= kHighSurrogate && point < kSurrogateEnd))
        return std::nullopt;
    return point;
}

void encodeUtf8(char32_t point, std::string &out)
{
    if (point < 0x80) {
        out += char(point);
    } else if (point < 0x800) {
        out += char(0xC0 | point >> 6);
        out += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += char(0xE0 | point >> 12);
        out += char(0x80 | (point >> 6 & 0x3F));
        out += char(0x80 | (point & 0x3F));
    } else {
        out += char(0xF0 | point >> 18);
        out += char(0x80 | (point >> 12 & 0x3F));
        out += char(0x80 | (point >> 6 & 0x3F));
        out += char(0x80 | (point & 0x3F));
    }
}

} // namespace

std::optional<std::u16string> UefiVariableName::toUtf16(std::string_view utf8)
{
    std::u16string out;
    for (std::size_t at = 0; at < utf8.size();) {
        std::optional<char32_t> point = decodeUtf8(utf8, at);
        if (!point || *point == 0)
            return std::nullopt;
        if (*point < 0x10000) {
            out += char16_t(*point);
        } else {
            // 0x1F600 leaves 0xF600, whose upper ten bits 0x3D and lower ten 0x200 give D83D DE00.
            char32_t offset = *point - 0x10000;
            out += char16_t(kHighSurrogate + (offset >> 10));
            out += char16_t(kLowSurrogate + (offset & 0x3FF));
        }
    }
    return out;
}

std::optional<std::string> UefiVariableName::toUtf8(std::u16string_view utf16)
{
    std::string out;
    for (std::size_t i = 0; i < utf16.size(); i++) {
        char32_t unit = utf16[i];
        // A low surrogate seen here has no partner, because the pair branch below consumes both
        // halves.
        if (unit == 0 || (unit >= kLowSurrogate && unit < kSurrogateEnd))
            return std::nullopt;
        if (unit >= kHighSurrogate && unit < kLowSurrogate) {
            if (i + 1 >= utf16.size() || utf16[i + 1] < kLowSurrogate || utf16[i + 1] >= kSurrogateEnd)
                return std::nullopt;
            unit = 0x10000 + ((unit - kHighSurrogate) << 10) + (char32_t(utf16[++i]) - kLowSurrogate);
        }
        encodeUtf8(unit, out);
    }
    return out;
}

} // namespace sim
