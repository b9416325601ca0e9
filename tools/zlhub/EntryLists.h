// The lists of 32-bit entries that the fan source items exchange through the
// data area ("SIO Fan Source": pairs of fan index and temperature; "VEXFAN
// Multi Source Switch": a fan index and its sources, and the sources it
// answers), each ended by the entry 0xFFFFFFFF.
#pragma once

#include "zl/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zlhub {

namespace EntryLists {

constexpr uint32_t endEntry = 0xFFFFFFFF;
// The area lent to such an item when the command line gives none: room for
// sixteen entries, starting as an empty list (every byte 0xFF), so that what
// the item does not write reads as no entries.
constexpr size_t defaultAreaSize = 64;

// Whether the item exchanges such a list.
bool isEntryItem(ItemId id);

// "2,0x06030012,0x0406002C": entries as decimal (may be negative) or 0x hex
// numbers that fit 32 bits, joined by commas; null when malformed or empty.
std::optional<std::vector<uint32_t>> parse(std::string_view text);

// The entries and the terminator, as the bytes of a data area.
std::vector<uint8_t> encode(const std::vector<uint32_t> &entries);

// The entries of an area up to its terminator (or to its end, without one).
std::vector<uint32_t> decode(const std::vector<uint8_t> &area);

// What the entries of a call stand for, the fan indexes being rows of the fan header table.
struct Meaning {
    // "VEXFAN Multi Source Switch": the fan whose list it is (a get's value, a set's first entry)
    // and the temperature items it follows.
    std::optional<uint32_t> fan;
    std::vector<uint32_t> sources;
    // "SIO Fan Source": fan index and temperature fed in, pair by pair (a last odd entry left out).
    bool feedList = false;
    std::vector<std::pair<uint32_t, uint32_t>> feeds;
};
Meaning meaning(ItemId id, const std::vector<uint32_t> &entries, uint32_t value, bool fromSet);

// "Chassis Fan 2" for fan index 2, "no fan header" for an index without a row.
std::string fanName(uint32_t index);
// The temperature item a source id names ("CPU", "GPU Temperature"), or "no source" for another id.
std::string sourceName(uint32_t id);

} // namespace EntryLists

} // namespace zlhub
