// What a set asked of its item, which its report shows beside what the item answered: the value, or
// the sub-values with the ranges they were checked against, and the operation. And what the ratio
// command did.
#pragma once

#include "tools/zlhub/ItemRange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zlhub {

struct SetRequest {
    // A sub-value handed to a structured item; `range` is null when it was not read (--raw).
    struct SubValue {
        uint32_t key;
        uint32_t value;
        std::optional<ItemRange> range;
    };

    // The item's value as the line gave it; null where sub-values or entries stand for it.
    std::optional<uint32_t> value;
    bool raw = false; // the value (and the sub-values) went through unchecked
    uint32_t operation = 0;
    std::vector<SubValue> subValues;
};

// What a ratio command did, for its report.
struct RatioOutcome {
    const HubItem *ratioItem;
    const char *cores; // "p-core" or "e-core"
    std::vector<uint32_t> groups;
    uint32_t value; // the ratio as the item's index
    // The operations committed with, one pass each (1 persist, 2 now), up to the one that failed.
    std::vector<uint32_t> operations;
    // Success, or the status of the call that failed, with what it did.
    int32_t status;
    std::optional<std::string> failedCall;
};

} // namespace zlhub
