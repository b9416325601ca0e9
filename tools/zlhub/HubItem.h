// One item the plug-in registered with the host: its three entry points and
// the descriptor its describe entry gave, with the name and labels copied out.
#pragma once

#include "zl/zlhub.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zlhub {

// What an item's get or set entry left in the host's ItemStatus.
struct CallResult {
    ItemId id = 0;
    int32_t status = 0;
    uint32_t value = 0;
    uint32_t dataSize = 0;
    bool hadDataArea = false;
    bool fromSet = false;      // the set entry's answer, not the get entry's
    std::vector<uint8_t> data; // the first min(dataSize, area size) bytes of the area after the call
    std::vector<uint8_t> area; // the whole area after the call
};

class HubItem {
  public:
    HubItem(DescribeEntry describe, ItemEntry get, ItemEntry set);

    const ItemDescriptor &descriptor() const { return descriptor_; }
    ItemId id() const { return descriptor_.id; }
    const std::optional<std::string> &name() const { return name_; }
    // Null when the item has no option labels; a null entry is a value not offered.
    const std::optional<std::vector<std::optional<std::string>>> &labels() const { return labels_; }

    // Calls the get entry with a zeroed record; `dataArea`, if given, is the
    // area's initial contents and its size the dataSize.
    CallResult get(const std::optional<std::vector<uint8_t>> &dataArea, uint32_t value = 0) const;
    CallResult set(uint32_t value, uint32_t operation,
                   const std::optional<std::vector<uint8_t>> &dataArea) const;

  private:
    CallResult call(ItemEntry entry, ItemStatus status,
                    const std::optional<std::vector<uint8_t>> &dataArea) const;

    ItemEntry get_;
    ItemEntry set_;
    ItemDescriptor descriptor_{};
    std::optional<std::string> name_;
    std::optional<std::vector<std::optional<std::string>>> labels_;
};

} // namespace zlhub
