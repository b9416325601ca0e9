// The numbers and byte strings a person types on the command line. Numbers are written as in the
// board profile: unsigned decimal or 0x-prefixed hex, up to 64 bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zlboard {

namespace Numbers {

// ToolError naming `what` ("offset", "size", ...) when the text is not such a number.
uint64_t parse(const std::string &text, const char *what);

// Hex byte pairs, optionally separated by blanks or colons ("01 02", "01:02", "0102"); ToolError
// naming `what` when a digit is not hex, a pair is split, or no byte is given.
std::vector<uint8_t> parseHexBytes(const std::string &text, const char *what);

} // namespace Numbers

} // namespace zlboard
