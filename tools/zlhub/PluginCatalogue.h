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

    // An id (0x hex or decimal) or an exact name; throws ToolError when no item
    // or, for a name, more than one item matches.
    const HubItem &find(std::string_view item) const;

  private:
    std::vector<HubItem> items_;
};

} // namespace zlhub
