// One rule of the fault injector: which driver operation fails, on which addresses, ports or MSRs,
// and on which of the matching calls (counted from 1, per rule).
#pragma once

#include <cstdint>
#include <string>

#include "sim/core/ProfileNode.h"

namespace sim {

enum class FaultOperation { Map, Allocate, PortRead, PortWrite, MsrRead, MsrWrite };

struct FaultRule {
    FaultOperation operation = FaultOperation::Map;
    // Inclusive range of physical addresses (a mapping matches when it overlaps it), ports or MSRs.
    // Allocations match whatever their size.
    uint64_t first = 0;
    uint64_t last = UINT64_MAX;
    uint64_t fromCall = 1;
    uint64_t callCount = 1; // 0: every matching call from `fromCall` on
    uint64_t matched = 0;   // matching calls seen so far

    static FaultRule nth(FaultOperation operation, uint64_t n);
    static FaultRule firstCalls(FaultOperation operation, uint64_t n);
    static FaultRule always(FaultOperation operation);

    FaultRule &on(uint64_t rangeFirst, uint64_t rangeLast);
    FaultRule &on(uint64_t one) { return on(one, one); }

    // {"operation": "map"|"allocate"|"portRead"|"portWrite"|"msrRead"|"msrWrite",
    //  "range": [first, last] or "at": value,
    //  "nth": N | "calls": N (from "from", default 1) | "always": true}
    static FaultRule fromProfile(const ProfileNode &node);

    bool matches(uint64_t address, uint64_t length) const;
    // Counts the call and tells whether it is one that fails.
    bool fires();
};

const char *faultOperationName(FaultOperation operation);

} // namespace sim
