// What the host received from the plug-in: each registered item's descriptor, as its describe entry
// gives it, with its get and set entries, in registration order.
#pragma once

#include <algorithm>
#include <vector>

#include "zlsim/hub_registry.h"

namespace itemtest {

struct RegisteredItem {
    ItemDescriptor descriptor;
    ItemEntry get;
    ItemEntry set;
};

inline std::vector<RegisteredItem> registeredItems()
{
    std::vector<RegisteredItem> items;
    for (uint32_t i = 0; i < ZlhubCount(); i++) {
        DescribeEntry describe = nullptr;
        RegisteredItem item{};
        if (ZlhubEntryAt(i, &describe, &item.get, &item.set) != 1)
            continue;
        describe(&item.descriptor);
        items.push_back(item);
    }
    return items;
}

inline std::vector<ItemId> registeredIds()
{
    std::vector<ItemId> ids;
    for (const RegisteredItem &item : registeredItems())
        ids.push_back(item.descriptor.id);
    return ids;
}

// The registered item `id`, or null.
inline const RegisteredItem *findRegistered(const std::vector<RegisteredItem> &items, ItemId id)
{
    auto it = std::find_if(items.begin(), items.end(),
                           [id](const RegisteredItem &item) { return item.descriptor.id == id; });
    return it == items.end() ? nullptr : &*it;
}

} // namespace itemtest
