/*
 * Wraps two parsers that report failure through their result, and turns that failure into a
 * ToolError quoting the text and the caller's word for it, so a caller gets either a usable value
 * or an exception.
 */
#include "tools/zlboard/Numbers.h"

#include "sim/core/ProfileNode.h"
#include "tools/common/HexBytes.h"
#include "tools/common/ToolError.h"

#include <fmt/format.h>

namespace zlboard {

namespace Numbers {

uint64_t parse(const std::string &text, const char *what)
{
    uint64_t value = 0;
    // Sharing the profile's number parser keeps the command line and the profile file to the same
    // spellings.
    if (!sim::parseProfileNumber(text, value))
        throw ToolError(fmt::format("malformed {} \"{}\": expected an unsigned decimal or 0x-prefixed hex "
                                    "number of at most 64 bits",
                                    what, text));
    return value;
}

std::vector<uint8_t> parseHexBytes(const std::string &text, const char *what)
{
    std::optional<std::vector<uint8_t>> bytes = Hex::parseHexBytes(text);
    if (!bytes)
        throw ToolError(fmt::format("malformed {} \"{}\": expected hex byte pairs, optionally separated by "
                                    "blanks or colons",
                                    what, text));
    return *bytes;
}

} // namespace Numbers

} // namespace zlboard
