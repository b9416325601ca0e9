// The items the plug-in registered with the host, in registration order.
#pragma once

#include "tools/zlhub/HubItem.h"

#include <string_view>
#include <vector>

namespace zlhub {

class PluginCatalogue {
  public:
    // Reads every entry the host registry holds and has each item describe itself.
    static PluginCatalogue collect();

    const std::vector<HubItem> &items() const { return items_; }

    // An id (0x hex or decimal) or a name: the name an item shows (a group header's is its group's),
    // exactly or else with case ignored. Throws ToolError when no item matches (with the names
    // nearest the one given) or, for a name, more than one item does.
    const HubItem &find(std::string_view item) const;

  private:
    std::vector<HubItem> items_;
};

} // namespace zlhub
