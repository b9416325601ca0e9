// The numbers and byte strings a person types on the command line.
#pragma once

#include "tools/common/HexBytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zlhub {

namespace ValueParser {

// An optionally negative decimal number or a 0x-prefixed hex number that fits
// 32 bits (-2147483648 up to 4294967295); null when malformed or out of range.
std::optional<uint32_t> parseValue(std::string_view text);

// An unsigned decimal or 0x-prefixed hex number up to `maximum`; null otherwise.
std::optional<uint32_t> parseUnsigned(std::string_view text, uint32_t maximum);

// The operation of a set: "persist" (1, store as the persistent setting), "now" (2, apply now),
// "both" (3) or an unsigned 32-bit number (bit 0 persist, bit 1 apply now); null otherwise.
std::optional<uint32_t> parseOperation(std::string_view text);
// "persist", "now" or "both" for operations 1 to 3; null for any other.
const char *operationName(uint32_t operation);
// "2 (now)", or the number alone for an operation without a name.
std::string operationText(uint32_t operation);
// What --operation accepts, for help texts and messages.
constexpr const char *operationsExpected = "persist (1), now (2), both (3) or a number (bit 0: store as "
                                           "the persistent setting, bit 1: apply now)";

// Hex byte pairs, optionally separated by spaces or colons ("01 02", "01:02",
// "0102"); null when a digit is not hex, a pair is split, or nothing is given.
using Hex::parseHexBytes;

} // namespace ValueParser

} // namespace zlhub
