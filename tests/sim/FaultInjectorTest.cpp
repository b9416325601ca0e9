/*
 * Checks that fault rules make exactly the chosen driver calls fail, and that a failed call leaves
 * no trace in the caller's variables or the device. Small helpers reduce each ZLIO operation to
 * success or failure, so one parameterised test can run a rule against a list of expected
 * outcomes. Rules are added to the board's injector after boot or read from the profile's "faults"
 * array. Tests that call the driver must boot first, because the calls act on the current board
 * and each boot replaces it.
 */
#include "sim/core/FaultInjector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "SimTestSupport.h"
#include "sim/core/ProfileError.h"
#include "sim/standins/BoardInstance.h"
#include "zl/zlio.h"

namespace {

using sim::FaultOperation;
using sim::FaultRule;

// Calls one driver operation through the ZLIO front end and tells whether it succeeded; a failed call
// must leave the caller's destination as it was.
bool callMap(uint64_t phys)
{
    // The handle starts as a recognisable value, so a failing call that stored anything in it,
    // even null, would show below.
    HANDLE handle = reinterpret_cast<HANDLE>(uintptr_t(0x5EED));
    void *p = MapPhysToLin(PHYS(phys), 0x10, &handle);
    if (p == nullptr) {
        EXPECT_EQ(handle, reinterpret_cast<HANDLE>(uintptr_t(0x5EED)));
        return false;
    }
    // The mapping is closed at once, so repeated calls in one case do not leave mappings open.
    UnmapPhysicalMemory(handle, p);
    return true;
}

// The address parameter has no name because an allocation takes none; it is there only to fit the
// signature of Case::call.
bool callAllocate(uint64_t)
{
    HANDLE handle = reinterpret_cast<HANDLE>(uintptr_t(0x5EED));
    PHYS phys = AllocatePhysMemory(0x1000, &handle);
    // A physical address of 0 is how this call reports failure, so 0 is not treated as memory that
    // must be freed.
    if (phys == 0) {
        EXPECT_EQ(handle, reinterpret_cast<HANDLE>(uintptr_t(0x5EED)));
        return false;
    }
    FreePhysMemory(handle);
    return true;
}

bool callPortRead(uint64_t port)
{
    // The marker is wider than the one byte being read, so a byte stored zero-extended could not
    // be mistaken for it.
    uint32_t value = 0x5EED;
    if (GetPortVal(uint16_t(port), &value, 1) == 0) {
        EXPECT_EQ(value, 0x5EEDu);
        return false;
    }
    return true;
}

// A write has no destination to check, so the return value is the whole result.
bool callPortWrite(uint64_t port)
{
    return SetPortVal(uint16_t(port), 0x10, 1) != 0;
}

bool callMsrRead(uint64_t msr)
{
    uint64_t value = 0x5EED;
    if (ZLIO_ReadMSR(uint32_t(msr), &value) == 0) {
        EXPECT_EQ(value, 0x5EEDu);
        return false;
    }
    return true;
}

bool callMsrWrite(uint64_t msr)
{
    uint64_t value = 0x850089;
    return ZLIO_WriteMSR(uint32_t(msr), &value) != 0;
}

// Zero could not serve as this marker, because it is a usable address and is already the target of
// the allocation case.
constexpr uint64_t kNoBystander = UINT64_MAX;

struct Case {
    const char *what;
    FaultRule rule;
    bool (*call)(uint64_t target);
    uint64_t target;    // matched by the rule
    uint64_t bystander; // outside the rule's range: never fails (kNoBystander: every call matches)
    // One entry per call on the target, in call order, true for success. The length also sets how
    // many calls are made.
    std::vector<bool> outcomes;
};

class FaultInjectorCases : public testing::TestWithParam<Case> {};

// Target and bystander calls alternate, which shows that only matching calls are counted. With the
// rule "second mapping", a counter that included bystanders would fail the first bystander call
// instead of the second target call.
TEST_P(FaultInjectorCases, FailsExactlyTheChosenCalls)
{
    const Case &c = GetParam();
    sim::boot(simtest::smallProfile());
    sim::board().faults().add(c.rule);
    std::vector<bool> outcomes;
    for (std::size_t i = 0; i < c.outcomes.size(); i++) {
        outcomes.push_back(c.call(c.target));
        if (c.bystander != kNoBystander) {
            EXPECT_TRUE(c.call(c.bystander)) << "bystander call " << i;
        }
    }
    EXPECT_EQ(outcomes, c.outcomes);

    // The log ties the failures to the rule: outcomes {true, false, true, true} must leave exactly
    // one injected record, so a call that failed for another reason would not pass.
    auto injected = sim::board().accessLog().filter([](const sim::AccessRecord &r) { return r.injected; });
    std::size_t failures = std::count(c.outcomes.begin(), c.outcomes.end(), false);
    EXPECT_EQ(injected.size(), failures);
    for (const sim::AccessRecord &r : injected)
        EXPECT_FALSE(r.ok);
}

// callMap maps 0x10 bytes, so the mapping at 0x7FD00000 ends at 0x7FD0000F and touches the
// one-byte range, while its bystander at 0x7FD00010 starts just past it.
INSTANTIATE_TEST_SUITE_P(
    Rules, FaultInjectorCases,
    testing::Values(Case{"second mapping of the BIOS area",
                         FaultRule::nth(FaultOperation::Map, 2).on(0xE0000, 0xFFFFF),
                         callMap,
                         0xF0000,
                         0x1000,
                         {true, false, true, true}},
                    Case{"mapping overlapping the range by its last byte",
                         FaultRule::always(FaultOperation::Map).on(0x7FD0000F, 0x7FD0000F),
                         callMap,
                         0x7FD00000,
                         0x7FD00010,
                         {false, false, false}},
                    Case{"first two allocations",
                         FaultRule::firstCalls(FaultOperation::Allocate, 2),
                         callAllocate,
                         0,
                         kNoBystander,
                         {false, false, true}},
                    Case{"every read of the CMOS data port",
                         FaultRule::always(FaultOperation::PortRead).on(0x71),
                         callPortRead,
                         0x71,
                         0x70,
                         {false, false, false}},
                    Case{"third write to the POST port",
                         FaultRule::nth(FaultOperation::PortWrite, 3).on(0x80),
                         callPortWrite,
                         0x80,
                         0x70,
                         {true, true, false, true}},
                    Case{"MSR reads from the second on",
                         [] {
                             FaultRule r = FaultRule::always(FaultOperation::MsrRead).on(0x1A0);
                             // Moving the start of an always rule to call 2 lets the first read
                             // through, giving {true, false, false}.
                             r.fromCall = 2;
                             return r;
                         }(),
                         callMsrRead,
                         0x1A0,
                         0x1AD,
                         {true, false, false}},
                    Case{"one MSR write",
                         FaultRule::nth(FaultOperation::MsrWrite, 1).on(0x1A0),
                         callMsrWrite,
                         0x1A0,
                         0x1AD,
                         {false, true}}),
    [](const testing::TestParamInfo<Case> &info) { return "Case" + std::to_string(info.index); });

// Port 0x70 selects a CMOS cell and port 0x71 carries its data, so only the data write is made to
// fail.
TEST(FaultInjector, FailedPortWriteNeverReachesTheDevice)
{
    sim::boot(simtest::smallProfile());
    sim::board().faults().add(FaultRule::always(FaultOperation::PortWrite).on(0x71));
    SetPortVal(0x70, 0x20, 1);
    EXPECT_EQ(SetPortVal(0x71, 0x77, 1), 0u);
    sim::board().faults().clear();
    uint32_t value = 0;
    // The index is selected again before reading back. A result of 0 instead of 0x77 shows the
    // failed write was dropped.
    SetPortVal(0x70, 0x20, 1);
    GetPortVal(0x71, &value, 1);
    EXPECT_EQ(value, 0u);
}

TEST(FaultInjector, RulesComeFromTheProfile)
{
    sim::Json profile = simtest::smallProfile();
    // The second rule fails two calls starting with the second, that is calls 2 and 3 of the four
    // port reads below.
    profile["faults"] = sim::Json::parse(R"([
        { "operation": "map", "range": ["0xE0000", "0xFFFFF"], "nth": 1 },
        { "operation": "portRead", "at": "0x71", "calls": 2, "from": 2 }
    ])");
    sim::boot(profile);
    EXPECT_FALSE(callMap(0xE0000));
    EXPECT_TRUE(callMap(0xE0000));
    // Elements of a braced list are evaluated left to right, so the four reads happen in the order
    // of the expected outcomes.
    EXPECT_EQ(
        (std::vector<bool>{callPortRead(0x71), callPortRead(0x71), callPortRead(0x71), callPortRead(0x71)}),
        (std::vector<bool>{true, false, false, true}));
}

TEST(FaultInjector, BadRulesAreProfileErrors)
{
    struct Bad {
        const char *rule;
        const char *message;
    } cases[] = {
        {R"({ "operation": "erase", "always": true })", "key faults[0].operation: got \"erase\""},
        {R"({ "operation": "map" })", "exactly one of \"nth\", \"calls\" or \"always\""},
        {R"({ "operation": "map", "nth": 1, "always": true })", "exactly one of"},
        {R"({ "operation": "map", "nth": 0 })", "calls counted from 1"},
        {R"({ "operation": "map", "range": ["0x10"], "nth": 1 })", "key faults[0].range: got [\"0x10\"]"},
        {R"({ "operation": "map", "range": ["0x10", "0x1"], "nth": 1 })", "first not above last"},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.rule);
        sim::Json profile = simtest::smallProfile();
        // Each rule is alone in its array, which is why the expected keys begin with faults[0].
        profile["faults"] = sim::Json::array({sim::Json::parse(c.rule)});
        try {
            // The name passed here is the prefix looked for in the message. An exception of
            // another type is not caught and fails the test.
            sim::Board::fromProfile(profile, "faulty.json");
            ADD_FAILURE() << "accepted";
        } catch (const sim::ProfileError &e) {
            EXPECT_NE(std::string(e.what()).find("faulty.json: "), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

} // namespace
