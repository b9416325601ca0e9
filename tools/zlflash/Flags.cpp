#include "tools/zlflash/Flags.h"

#include "tools/common/ToolError.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zlflash {

namespace Flags {

namespace {

constexpr uint32_t kDirectFlash = 0x00000010;
constexpr uint32_t kValidateOnly = 0x80000000;
constexpr uint32_t kPartial = 0x00000100;
constexpr uint32_t kClearNvram = 0x00000800;
constexpr uint32_t kDirectFamily = 0x2E;
constexpr uint32_t kCapsuleOnly = 0x2E7F;

const std::vector<Name> kNames = {
    {0x00000008, "FLAG_SKIP_BOARD_CHECK", "skip-board-check",
     "skip the installed firmware's identity, volume and outdated checks"},
    {kDirectFlash, "FLAG_DIRECT_FLASH", "direct-flash", "treat every caller as a direct-flash caller"},
    {kPartial, "FLAG_PARTIAL", "partial", "partial update"},
    {0x00000400, "FLAG_FV_BACKUP", "fv-backup", "write the whole FV_BACKUP region instead of the SICF block"},
    {kClearNvram, "FLAG_CLEAR_NVRAM", "clear-nvram", "ClearNV after begin; with partial, rewrite the NVRAM"},
    {0x00001000, "FLAG_REPLACE_FV_US_MAIN", "replace-fv-us-main",
     "keep the image's board data; with partial, still write FV_US_MAIN"},
    {0x00002000, "FLAG_SKIP_VOLUME_CHECK", "skip-volume-check",
     "with partial, skip the installed-volume check"},
    {0x00008000, "FLAG_SET_FTM_ACTIVE", "set-ftm-active", "set FTMActiveFlag after a successful update"},
    {kValidateOnly, "FLAG_VALIDATE_ONLY", "validate-only", "validation run: count the blocks, write nothing"},
};

std::string lower(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, so the lambda takes each
    // character as unsigned char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trimmed(const std::string &text)
{
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool parseUnsigned(const std::string &text, uint32_t &value)
{
    const char *begin = text.data();
    const char *end = text.data() + text.size();
    int base = 10;
    // The length test keeps a bare "0x" out of the hex branch; read as decimal it stops at the 'x'
    // and fails.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        begin += 2;
        base = 16;
    }
    if (begin == end)
        return false;
    auto [at, error] = std::from_chars(begin, end, value, base);
    // from_chars reports 4294967296 as out of range but stops without an error at trailing text,
    // as in "12k", so the end position has to be checked too.
    return error == std::errc() && at == end;
}

std::string knownNames()
{
    std::string list;
    for (const Name &flag : kNames)
        list += (list.empty() ? "" : ", ") + std::string(flag.alias);
    return list;
}

uint32_t parsePart(const std::string &part)
{
    // A leading digit decides for a number, so "12k" gets the malformed-number message and is not
    // looked up as a name.
    if (!part.empty() && std::isdigit(static_cast<unsigned char>(part[0])))
        return parseNumber(part, "flags");
    std::string name = lower(part);
    for (const Name &flag : kNames) {
        if (name == lower(flag.name) || name == flag.alias)
            return flag.value;
    }
    throw ToolError(fmt::format("unknown flag \"{}\": expected a number or one of {}", part, knownNames()));
}

} // namespace

const std::vector<Name> &names()
{
    return kNames;
}

uint32_t parseNumber(const std::string &text, const char *what)
{
    uint32_t value = 0;
    if (!parseUnsigned(text, value))
        throw ToolError(fmt::format(
            "malformed {} \"{}\": expected an unsigned 32-bit number, decimal or 0x hex", what, text));
    return value;
}

uint32_t parseWord(const std::vector<std::string> &texts)
{
    uint32_t word = 0;
    for (const std::string &text : texts) {
        std::size_t start = 0;
        for (;;) {
            std::size_t end = text.find_first_of(",|+", start);
            std::string part =
                trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            // A separator needs a part on both sides, so "partial," is refused, and so is an empty
            // text. "8, partial" gives 0x8 | 0x100 = 0x108.
            if (part.empty())
                throw ToolError(fmt::format("malformed flags \"{}\": an empty entry in the list", text));
            word |= parsePart(part);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return word;
}

std::string describe(uint32_t flags)
{
    if (flags == 0)
        return "none";
    std::string text;
    // Named bits are cleared from rest as they are found, so 0x901 gives "FLAG_PARTIAL |
    // FLAG_CLEAR_NVRAM | 0x1".
    uint32_t rest = flags;
    for (const Name &flag : kNames) {
        if (flags & flag.value) {
            text += (text.empty() ? "" : " | ") + std::string(flag.name);
            rest &= ~flag.value;
        }
    }
    if (rest != 0)
        text += (text.empty() ? "" : " | ") + fmt::format("0x{:X}", rest);
    return text;
}

bool isDirectCaller(uint32_t callerId, uint32_t flags)
{
    if (flags & kDirectFlash)
        return true;
    // Bits 16-31 play no part: 0x12342E01 is direct, since bits 8-15 are 0x2E and the low half is
    // not 0x2E7F.
    return (callerId >> 8 & 0xFF) == kDirectFamily && (callerId & 0xFFFF) != kCapsuleOnly;
}

bool stagesCapsule(uint32_t callerId, uint32_t flags)
{
    return (flags & kValidateOnly) == 0 && !isDirectCaller(callerId, flags);
}

bool isPartial(uint32_t flags)
{
    return (flags & kPartial) != 0;
}

bool resetsSettings(uint32_t callerId, uint32_t flags)
{
    const uint32_t stored = callerId != 0 ? flags : 0;
    return isDirectCaller(callerId, stored) && (stored & kValidateOnly) == 0 &&
           (!isPartial(stored) || (stored & kClearNvram) != 0);
}

} // namespace Flags

} // namespace zlflash
