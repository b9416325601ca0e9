#include "tools/zlhub/ItemCalls.h"

#include "tools/zlhub/EntryLists.h"
#include "tools/zlhub/ItemRange.h"
#include "tools/zlhub/ItemText.h"
#include "tools/zlhub/SubValues.h"
#include "zl/records.h"

#include <fmt/format.h>

namespace zlhub {

namespace ItemCalls {

void addItemArgument(CLI::App &command, std::string &item)
{
    command
        .add_option("ITEM", item, "id (0x hex or decimal) or name (case ignored when one item alone matches)")
        ->required();
}

bool succeeded(int32_t status)
{
    return status == STATUS_SUCCESS || status == (STATUS_SUCCESS | STATUS_DEFAULT_BIT);
}

// Kind 0x0D items exchange structured data: a get that brings no area of its
// own is lent one.
std::optional<std::vector<uint8_t>> areaFor(const HubItem &item,
                                            const std::optional<std::vector<uint8_t>> &given)
{
    if (given)
        return given;
    if (EntryLists::isEntryItem(item.id()))
        return std::vector<uint8_t>(EntryLists::defaultAreaSize, 0xFF);
    if (ItemKind(item.id()) != SubValues::dataKind)
        return given;
    return std::vector<uint8_t>(SubValues::defaultAreaSize, 0);
}

std::optional<std::string> refusal(const HubItem &item, int32_t status, const char *call)
{
    if (succeeded(status))
        return std::nullopt;
    return fmt::format("item {} answered {} to {}", itemSubject(item), ItemText::status(status), call);
}

} // namespace ItemCalls

} // namespace zlhub
