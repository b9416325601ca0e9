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

// Sees the host's calls of the items' entries (zlhub --record): each describe once it returned,
// each get and set as it starts (the record and area handed in) and as it ends (what the item left).
class HostCallObserver {
  public:
    virtual void described(uint32_t registration, const ItemDescriptor &descriptor) = 0;
    virtual void itemCall(const char *which, uint32_t registration, bool start, const ItemStatus &status) = 0;

  protected:
    ~HostCallObserver() = default;
};

// The observer of every later item call of the process; null stops observing.
void setHostCallObserver(HostCallObserver *observer);

class HubItem {
  public:
    // `registration` is the item's number among the Register calls (0, 1, ... in their order).
    HubItem(DescribeEntry describe, ItemEntry get, ItemEntry set, uint32_t registration = 0);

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
    CallResult call(const char *which, ItemEntry entry, ItemStatus status,
                    const std::optional<std::vector<uint8_t>> &dataArea) const;

    uint32_t registration_;
    ItemEntry get_;
    ItemEntry set_;
    ItemDescriptor descriptor_{};
    std::optional<std::string> name_;
    std::optional<std::vector<std::optional<std::string>>> labels_;
};

} // namespace zlhub
