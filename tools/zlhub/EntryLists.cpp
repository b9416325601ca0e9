#include "tools/zlhub/EntryLists.h"

#include "sim/core/Endian.h"
#include "tools/zlhub/FanHeaders.h"
#include "tools/zlhub/ValueParser.h"

namespace zlhub {

namespace EntryLists {

namespace {

constexpr ItemId sioFanSource = 0x04060022;
constexpr ItemId multiSourceSwitch = 0x040D002B;

// The temperature items a fan may follow, by the ids the lists carry.
struct Source {
    ItemId id;
    const char *name;
};

constexpr Source sourceItems[] = {
    {0x06030012, "CPU"},
    {0x06030020, "Motherboard"},
    {0x06030021, "VRM Thermistor"},
    {0x0406002C, "GPU Temperature"},
    {0x0406002D, "DRAM Temperature"},
};

} // namespace

bool isEntryItem(ItemId id)
{
    return id == sioFanSource || id == multiSourceSwitch;
}

std::optional<std::vector<uint32_t>> parse(std::string_view text)
{
    std::vector<uint32_t> entries;
    while (true) {
        size_t comma = text.find(',');
        // Without a comma left, find gives npos and substr takes all the remaining text as the
        // last entry. One malformed piece discards the whole list.
        auto entry = ValueParser::parseValue(text.substr(0, comma));
        if (!entry)
            return std::nullopt;
        entries.push_back(*entry);
        if (comma == std::string_view::npos)
            return entries;
        text.remove_prefix(comma + 1);
    }
}

std::vector<uint8_t> encode(const std::vector<uint32_t> &entries)
{
    std::vector<uint8_t> area;
    for (uint32_t entry : entries)
        sim::appendLe32(area, entry);
    sim::appendLe32(area, endEntry);
    return area;
}

std::vector<uint32_t> decode(const std::vector<uint8_t> &area)
{
    std::vector<uint32_t> entries;
    for (size_t at = 0; at + 4 <= area.size(); at += 4) {
        uint32_t entry = sim::readLe32(area, at);
        if (entry == endEntry)
            break;
        entries.push_back(entry);
    }
    return entries;
}

Meaning meaning(ItemId id, const std::vector<uint32_t> &entries, uint32_t value, bool fromSet)
{
    Meaning meant;
    if (id == multiSourceSwitch) {
        // A get answers the sources of the fan its value names; a set hands the fan, then its sources.
        if (!fromSet) {
            meant.fan = value;
            meant.sources = entries;
        } else if (!entries.empty()) {
            meant.fan = entries.front() & 0xFF;
            meant.sources.assign(entries.begin() + 1, entries.end());
        }
    } else if (id == sioFanSource) {
        meant.feedList = true;
        for (size_t at = 0; at + 1 < entries.size(); at += 2)
            meant.feeds.emplace_back(entries[at] & 0xFF, entries[at + 1] & 0xFF);
    }
    return meant;
}

std::string fanName(uint32_t index)
{
    const FanHeader *header = FanHeaders::byIndex(index);
    return header != nullptr ? header->header : "no fan header";
}

std::string sourceName(uint32_t id)
{
    for (const Source &source : sourceItems)
        if (source.id == id)
            return source.name;
    return "no source";
}

} // namespace EntryLists

} // namespace zlhub
