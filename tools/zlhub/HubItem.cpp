#include "tools/zlhub/HubItem.h"

#include <algorithm>

namespace zlhub {

namespace {

HostCallObserver *hostCallObserver = nullptr;

} // namespace

void setHostCallObserver(HostCallObserver *observer)
{
    hostCallObserver = observer;
}

HubItem::HubItem(DescribeEntry describe, ItemEntry get, ItemEntry set, uint32_t registration)
    : registration_(registration), get_(get), set_(set)
{
    describe(&descriptor_);
    if (hostCallObserver != nullptr)
        hostCallObserver->described(registration_, descriptor_);
    if (descriptor_.name != nullptr)
        name_ = descriptor_.name;
    if (descriptor_.optionLabels != nullptr) {
        labels_.emplace();
        for (int32_t index = 0; index < descriptor_.count; ++index) {
            const char *label = descriptor_.optionLabels[index];
            labels_->push_back(label != nullptr ? std::optional<std::string>(label) : std::nullopt);
        }
    }
}

CallResult HubItem::get(const std::optional<std::vector<uint8_t>> &dataArea, uint32_t value) const
{
    ItemStatus status{};
    status.value = value;
    return call("get", get_, status, dataArea);
}

CallResult HubItem::set(uint32_t value, uint32_t operation,
                        const std::optional<std::vector<uint8_t>> &dataArea) const
{
    ItemStatus status{};
    status.value = value;
    status.operation = operation;
    CallResult result = call("set", set_, status, dataArea);
    result.fromSet = true;
    return result;
}

CallResult HubItem::call(const char *which, ItemEntry entry, ItemStatus status,
                         const std::optional<std::vector<uint8_t>> &dataArea) const
{
    // One spare byte keeps the area's address valid for an area of size 0.
    std::vector<uint8_t> area;
    if (dataArea) {
        area.assign(dataArea->size() + 1, 0);
        std::copy(dataArea->begin(), dataArea->end(), area.begin());
        status.dataSize = static_cast<uint32_t>(dataArea->size());
        status.data = area.data();
    }
    if (hostCallObserver != nullptr)
        hostCallObserver->itemCall(which, registration_, true, status);
    entry(&status);
    if (hostCallObserver != nullptr)
        hostCallObserver->itemCall(which, registration_, false, status);

    CallResult result;
    result.id = descriptor_.id;
    result.status = status.status;
    result.value = status.value;
    result.dataSize = status.dataSize;
    result.hadDataArea = dataArea.has_value();
    if (dataArea) {
        size_t shown = std::min<size_t>(status.dataSize, dataArea->size());
        result.data.assign(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(shown));
        result.area.assign(area.begin(), area.end() - 1);
    }
    return result;
}

} // namespace zlhub
