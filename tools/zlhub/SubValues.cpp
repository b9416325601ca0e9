/*
 * Turns the data area of a structured item into records and turns key and value pairs back into
 * bytes, with every word little-endian. Reading and writing are not mirror images: decode expects
 * seven words a record, encodePairs writes two a pair, and both end with endKey.
 */
#include "tools/zlhub/SubValues.h"

#include "sim/core/Endian.h"
#include "tools/zlhub/ValueParser.h"

#include <array>

namespace zlhub {

namespace {

constexpr size_t wordsPerRecord = 7;
constexpr size_t recordSize = wordsPerRecord * sizeof(uint32_t);

constexpr std::array<std::string_view, 3> keyNames = {"offset", "target", "mode"};

} // namespace

std::optional<std::vector<SubValue>> SubValues::decode(const std::vector<uint8_t> &data)
{
    std::vector<SubValue> records;
    // The bound asks for one word only, since the terminator may be the last four bytes: one
    // record and its end take 28 + 4 = 32 bytes. A record that is cut short, or a missing
    // terminator, gives null.
    for (size_t at = 0; at + sizeof(uint32_t) <= data.size(); at += recordSize) {
        if (sim::readLe32(data, at) == endKey)
            return records.empty() ? std::nullopt : std::optional(records);
        if (at + recordSize > data.size())
            break;
        records.push_back({sim::readLe32(data, at), sim::readLe32(data, at + 4), sim::readLe32(data, at + 8),
                           static_cast<int32_t>(sim::readLe32(data, at + 12)), sim::readLe32(data, at + 16),
                           static_cast<int32_t>(sim::readLe32(data, at + 20)),
                           static_cast<int32_t>(sim::readLe32(data, at + 24))});
    }
    return std::nullopt;
}

std::string SubValues::keyName(uint32_t key)
{
    return key < keyNames.size() ? std::string(keyNames[key]) : std::to_string(key);
}

std::optional<uint32_t> SubValues::parseKey(std::string_view text)
{
    for (size_t key = 0; key < keyNames.size(); ++key)
        if (text == keyNames[key])
            return static_cast<uint32_t>(key);
    // The limit keeps the terminator itself from being taken as a key.
    auto key = ValueParser::parseUnsigned(text, endKey - 1);
    return key;
}

int32_t SubValues::signedBase(uint32_t base)
{
    uint32_t low = base & 0xFFFFFF;
    // Sign-extends from bit 23: 0xFFFFCE is 16777166, less 0x1000000 gives -50.
    return (low & 0x800000) != 0 ? static_cast<int32_t>(low) - 0x1000000 : static_cast<int32_t>(low);
}

std::vector<uint8_t> SubValues::encodePairs(const std::vector<std::pair<uint32_t, uint32_t>> &pairs)
{
    std::vector<uint8_t> bytes;
    for (const auto &[key, value] : pairs) {
        sim::appendLe32(bytes, key);
        sim::appendLe32(bytes, value);
    }
    sim::appendLe32(bytes, endKey);
    return bytes;
}

} // namespace zlhub
