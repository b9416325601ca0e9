// The numbers and byte strings a person types on the command line.
#pragma once

#include "tools/common/HexBytes.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zlhub {

namespace ValueParser {

// An optionally negative decimal number or a 0x-prefixed hex number that fits
// 32 bits (-2147483648 up to 4294967295); null when malformed or out of range.
std::optional<uint32_t> parseValue(std::string_view text);

// An unsigned decimal or 0x-prefixed hex number up to `maximum`; null otherwise.
std::optional<uint32_t> parseUnsigned(std::string_view text, uint32_t maximum);

// Hex byte pairs, optionally separated by spaces or colons ("01 02", "01:02",
// "0102"); null when a digit is not hex, a pair is split, or nothing is given.
using Hex::parseHexBytes;

} // namespace ValueParser

} // namespace zlhub
