#include "tools/zlboard/Numbers.h"

#include "sim/core/ProfileNode.h"
#include "tools/common/ToolError.h"

#include <fmt/format.h>

namespace Numbers {

namespace {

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

uint64_t parse(const std::string &text, const char *what)
{
    uint64_t value = 0;
    if (!sim::parseProfileNumber(text, value))
        throw ToolError(fmt::format("malformed {} \"{}\": expected an unsigned decimal or 0x-prefixed hex "
                                    "number of at most 64 bits",
                                    what, text));
    return value;
}

std::vector<uint8_t> parseHexBytes(const std::string &text, const char *what)
{
    std::vector<uint8_t> bytes;
    int high = -1;
    bool malformed = false;
    for (char c : text) {
        if (c == ' ' || c == ':') {
            malformed |= high >= 0;
            continue;
        }
        int digit = hexDigit(c);
        if (digit < 0) {
            malformed = true;
        } else if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(uint8_t(high << 4 | digit));
            high = -1;
        }
    }
    if (malformed || high >= 0 || bytes.empty())
        throw ToolError(fmt::format("malformed {} \"{}\": expected hex byte pairs, optionally separated by "
                                    "blanks or colons",
                                    what, text));
    return bytes;
}

} // namespace Numbers
