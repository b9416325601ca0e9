#include "tools/zlhub/EntryLists.h"

#include "sim/core/Endian.h"
#include "tools/zlhub/ValueParser.h"

namespace zlhub {

namespace EntryLists {

namespace {

constexpr ItemId sioFanSource = 0x04060022;
constexpr ItemId multiSourceSwitch = 0x040D002B;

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

} // namespace EntryLists

} // namespace zlhub
