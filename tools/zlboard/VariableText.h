// How the variable commands show variables and fields, as text for people or as JSON.
#pragma once

#include "sim/firmware/UefiVariable.h"

#include "tools/common/JsonStyle.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zlboard {

namespace VariableText {

using Json = JsonStyle::Json;

// "key         text\n": the layout of every report that is not a table.
std::string line(std::string_view key, std::string_view text);

// Name, GUID, attributes and size.
std::string header(const sim::UefiVariable &variable);
Json headerJson(const sim::UefiVariable &variable);

// The data 16 bytes a line, each line led by the offset of its first byte; `first` is the offset
// of data[0].
std::string hexDump(std::span<const uint8_t> data, uint64_t first = 0);

// "05 00 1F"
std::string bytes(std::span<const uint8_t> data);

// The little-endian number a field of 1, 2, 4 or 8 bytes holds; null for other sizes, whose bytes
// are not read as one number.
std::optional<uint64_t> value(std::span<const uint8_t> field);
// "0x0064 (100)", as wide as the field.
std::string valueText(uint64_t value, std::size_t size);

// The field's lines: its bytes and, for 1, 2, 4 or 8 of them, its value; keys get `prefix`.
std::string field(std::span<const uint8_t> field, std::string_view prefix = "");

using JsonStyle::document;

} // namespace VariableText

} // namespace zlboard
