/*
 * Decides whether a driver call should fail, and builds such rules from code or from a profile. A
 * rule is an operation, an inclusive address range and a window of calls. The caller compares the
 * operation and asks matches() before fires(), since fires() advances the count.
 */
#include "sim/core/FaultRule.h"

namespace sim {

namespace {

constexpr FaultOperation kOperations[] = {FaultOperation::Map,      FaultOperation::Allocate,
                                          FaultOperation::PortRead, FaultOperation::PortWrite,
                                          FaultOperation::MsrRead,  FaultOperation::MsrWrite};

} // namespace

// These names are both what a profile must spell and what the injection log shows.
const char *faultOperationName(FaultOperation operation)
{
    switch (operation) {
    case FaultOperation::Map:
        return "map";
    case FaultOperation::Allocate:
        return "allocate";
    case FaultOperation::PortRead:
        return "portRead";
    case FaultOperation::PortWrite:
        return "portWrite";
    case FaultOperation::MsrRead:
        return "msrRead";
    case FaultOperation::MsrWrite:
        return "msrWrite";
    }
    return "?";
}

FaultRule FaultRule::nth(FaultOperation operation, uint64_t n)
{
    FaultRule r;
    r.operation = operation;
    r.fromCall = n;
    r.callCount = 1;
    return r;
}

FaultRule FaultRule::firstCalls(FaultOperation operation, uint64_t n)
{
    FaultRule r;
    r.operation = operation;
    r.fromCall = 1;
    r.callCount = n;
    return r;
}

FaultRule FaultRule::always(FaultOperation operation)
{
    FaultRule r;
    r.operation = operation;
    r.fromCall = 1;
    r.callCount = 0;
    return r;
}

FaultRule &FaultRule::on(uint64_t rangeFirst, uint64_t rangeLast)
{
    first = rangeFirst;
    last = rangeLast;
    return *this;
}

// Compares inclusive ranges: a mapping of 0x1000 bytes at 0x1000 ends at 0x1FFF and misses a rule
// that starts at 0x2000. A zero length is taken as the single address.
bool FaultRule::matches(uint64_t address, uint64_t length) const
{
    if (operation == FaultOperation::Allocate)
        return true;
    uint64_t end = length == 0 ? address : address + (length - 1);
    // A range that wraps past the top of the address space is cut off at the last address.
    if (end < address)
        end = UINT64_MAX;
    return address <= last && first <= end;
}

// With fromCall 2 and callCount 3, calls 2, 3 and 4 fire; at call 5 the difference is 3 and the
// rule stops.
bool FaultRule::fires()
{
    matched++;
    // Must come before the subtraction below, which is unsigned and would wrap for earlier calls.
    if (matched < fromCall)
        return false;
    return callCount == 0 || matched - fromCall < callCount;
}

FaultRule FaultRule::fromProfile(const ProfileNode &node)
{
    FaultRule rule;
    std::string name = node["operation"].string();
    bool known = false;
    for (FaultOperation op : kOperations) {
        if (name == faultOperationName(op)) {
            rule.operation = op;
            known = true;
        }
    }
    if (!known)
        node["operation"].fail("one of map, allocate, portRead, portWrite, msrRead, msrWrite");

    // When both are given, "range" is used and "at" is ignored; with neither, the defaults cover
    // every address.
    if (node.has("range")) {
        ProfileNode range = node["range"];
        if (!range.json().is_array() || range.json().size() != 2)
            range.fail("[first, last]");
        rule.first = range.at(0).number();
        rule.last = range.at(1).number();
        if (rule.last < rule.first)
            range.fail("[first, last] with first not above last");
    } else if (node.has("at")) {
        rule.first = rule.last = node["at"].number();
    }

    int triggers = int(node.has("nth")) + int(node.has("calls")) + int(node.has("always"));
    if (triggers != 1)
        node.fail("exactly one of \"nth\", \"calls\" or \"always\"");
    if (node.has("nth")) {
        rule.fromCall = node["nth"].number();
        rule.callCount = 1;
    } else if (node.has("calls")) {
        rule.fromCall = node.numberOr("from", 1);
        rule.callCount = node["calls"].number();
    } else {
        if (!node["always"].boolean())
            node["always"].fail("true");
        rule.fromCall = node.numberOr("from", 1);
        rule.callCount = 0;
    }
    // fires() counts before it compares, so the first call is 1. An "nth" of 0 would never fire,
    // the difference being 1 already at that call.
    if (rule.fromCall == 0)
        node.fail("calls counted from 1");
    return rule;
}

} // namespace sim
