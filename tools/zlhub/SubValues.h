// The block of sub-values that structured (kind 0x0D) items exchange through
// the data area: records of seven 32-bit words (key, value, flags,
// defaultValue, base, step, count) ended by the key 0xFFFFFFFF. A set takes a
// list of (key, value) pairs with the same terminator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zlhub {

struct SubValue {
    uint32_t key;
    uint32_t value;
    uint32_t flags;
    int32_t defaultValue;
    uint32_t base;
    int32_t step;
    int32_t count;
};

namespace SubValues {

constexpr uint32_t endKey = 0xFFFFFFFF;
constexpr uint32_t dataKind = 0x0D;
// The area lent to a structured item when the command line gives none.
constexpr size_t defaultAreaSize = 256;

// The records of a block, or null when the bytes are not one (no terminator
// on a record boundary, or no record).
std::optional<std::vector<SubValue>> decode(const std::vector<uint8_t> &data);

// The name of a key as the voltage items use them ("offset", "target",
// "mode"), or its number.
std::string keyName(uint32_t key);
// A key given by name or number; null when it is neither.
std::optional<uint32_t> parseKey(std::string_view text);

// The base word's low 24 bits as a signed number (its top byte is a code the
// host interprets).
int32_t signedBase(uint32_t base);

// The (key, value) pairs and the terminator, as the bytes of a data area.
std::vector<uint8_t> encodePairs(const std::vector<std::pair<uint32_t, uint32_t>> &pairs);

} // namespace SubValues

} // namespace zlhub
