#include "tools/zlhub/PluginCatalogue.h"

#include "tools/common/DidYouMean.h"
#include "tools/common/ToolError.h"
#include "tools/zlhub/ItemText.h"
#include "tools/zlhub/ValueParser.h"
#include "zlsim/hub_registry.h"

#include <fmt/format.h>

namespace zlhub {

PluginCatalogue PluginCatalogue::collect()
{
    PluginCatalogue catalogue;
    uint32_t count = ZlhubCount();
    for (uint32_t index = 0; index < count; ++index) {
        DescribeEntry describe = nullptr;
        ItemEntry get = nullptr;
        ItemEntry set = nullptr;
        if (ZlhubEntryAt(index, &describe, &get, &set) != 1)
            throw ToolError(
                fmt::format("the host registry holds {} items but gave none at index {}", count, index));
        if (describe == nullptr || get == nullptr || set == nullptr)
            throw ToolError(fmt::format("registered item {} has a null entry point", index));
        catalogue.items_.emplace_back(describe, get, set, index);
    }
    return catalogue;
}

const HubItem &PluginCatalogue::find(std::string_view item) const
{
    if (auto id = ValueParser::parseUnsigned(item, UINT32_MAX)) {
        for (const HubItem &candidate : items_)
            if (candidate.id() == *id)
                return candidate;
        throw ToolError(
            fmt::format("unknown item 0x{:08X}: the plug-in registered no item with this id", *id));
    }
    // An exact name first; else one that differs only in case, if one item alone has it.
    std::vector<const HubItem *> matches;
    for (const HubItem &candidate : items_)
        if (ItemText::shownName(candidate) == item)
            matches.push_back(&candidate);
    if (matches.empty())
        for (const HubItem &candidate : items_)
            if (DidYouMean::equalIgnoringCase(ItemText::shownName(candidate), item))
                matches.push_back(&candidate);
    if (matches.empty()) {
        std::vector<std::string> names;
        for (const HubItem &candidate : items_)
            names.push_back(ItemText::shownName(candidate));
        throw ToolError(
            fmt::format("unknown item \"{}\": expected an id (0x hex or decimal) or the name of a "
                        "registered item{}",
                        item, DidYouMean::suggestion(item, names, true)));
    }
    if (matches.size() > 1) {
        std::string ids;
        for (const HubItem *match : matches)
            ids += fmt::format("{}0x{:08X}", ids.empty() ? "" : ", ", match->id());
        throw ToolError(fmt::format("the name \"{}\" matches {} items: {}; give an id instead", item,
                                    matches.size(), ids));
    }
    return *matches.front();
}

} // namespace zlhub
