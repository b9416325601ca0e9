// The core-select and turbo ratio items: the range each ratio item takes
// from the processor, reading a group's ratio, staging, and the two commits
// (to the ratio-limit MSRs with the cores' maximum overclocking ratio, or to
// the BIOS's overclocking settings).

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/core/FaultRule.h"
#include "tests/items/CpuItemsTestSupport.h"

namespace {

using namespace cputest;

// The default board: the BIOS programmed these turbo ratio limits, its
// non-turbo ratio is 32 (MSR 0xCE), the flex ratio is 0 and the part is
// fully unlocked (MSR 0x194), the AP data gives 22 as the E-core base and
// the cores' domain overclocks to 85.
constexpr uint64_t kPCoreLimits = 0x393939393A3A3C3C;
constexpr uint64_t kECoreLimits = 0x2A2A2A2A2C2C2C2C;
constexpr uint32_t kPCoreBase = 32;
constexpr uint32_t kECoreBase = 22;

constexpr uint64_t kFlexRatio40 = 0x2800;
constexpr uint64_t kFullyUnlocked = 7 << 17;

// What tells the P-core and E-core paths apart, as the board lays them out.
struct Cores {
    const char *name;
    CpuSlot select;
    CpuSlot ratio;
    uint32_t limitMsr;
    uint64_t limits;
    uint32_t base;
    uint32_t firstSaved; // OCMR settings byte of group 0's saved ratio
    uint32_t mode;       // OCMR settings byte of the ratio mode
};
const Cores kPCores = {
    "P-cores", CPU_SLOT_PCORE_SELECT, CPU_SLOT_PCORE_RATIO, 0x1AD, kPCoreLimits, kPCoreBase, 55, 54};
const Cores kECores = {
    "E-cores", CPU_SLOT_ECORE_SELECT, CPU_SLOT_ECORE_RATIO, 0x650, kECoreLimits, kECoreBase, 73, 72};
const Cores kBoth[] = {kPCores, kECores};

uint64_t withByte(uint64_t value, uint32_t index, uint8_t byte)
{
    return (value & ~(0xFFull << (8 * index))) | uint64_t(byte) << (8 * index);
}

class RatioItems : public CpuItems {
  protected:
    ItemStatus setRatio(const Cores &cores, uint32_t group, uint32_t value, uint32_t operation)
    {
        EXPECT_EQ(set(cores.select, group, 0).status, STATUS_SUCCESS);
        return set(cores.ratio, value, operation);
    }
    ItemStatus getRatio(CpuSlot select, CpuSlot ratio, uint32_t group)
    {
        set(select, group, 0);
        return get(ratio);
    }
    bool traced(const std::string &text) const
    {
        std::vector<std::string> traces = tracesSince(firstTrace);
        return std::find(traces.begin(), traces.end(), text) != traces.end();
    }
};

TEST_F(RatioItems, SelectCountsAreTheBiosGroupCounts)
{
    build(nullptr, [] { setByte(kApData, 1, 0); }); // a processor without E-cores
    EXPECT_EQ(describe(CPU_SLOT_PCORE_SELECT).count, 8);
    EXPECT_EQ(describe(CPU_SLOT_ECORE_SELECT).count, 0);
    EXPECT_EQ(PCoreCount, 8);

    // Any operation selects; only the low byte counts.
    EXPECT_EQ(get(CPU_SLOT_PCORE_SELECT).value, 0u);
    ItemStatus status = set(CPU_SLOT_PCORE_SELECT, 0x1FF, 0);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    status = get(CPU_SLOT_PCORE_SELECT);
    EXPECT_EQ(status.value, 0xFFu);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(get(CPU_SLOT_ECORE_SELECT).value, 0u) << "each select item keeps its own group";
    EXPECT_TRUE(board().accessLog().records().empty()) << "selecting touches no hardware";
}

// The range each ratio item describes, from the processor's registers and
// the mailbox's capability answer. Probes are built without the catalogue's
// fixed flag so that the flag the constructor adds shows.
TEST_F(RatioItems, RangeFollowsTheProcessor)
{
    struct Case {
        const char *name;
        Edit edit;
        uint32_t pBase, eBase;
        int32_t pCount, eCount;
        bool fixed;
    };
    const Case cases[] = {
        {"default board", nullptr, 32, 22, 85 - 32 + 1, 85 - 22 + 1, false},
        {"flex ratio", [](sim::Json &p) { setMsr(p, 0x194, kFullyUnlocked | kFlexRatio40); }, 40, 40, 46, 46,
         false},
        {"limits not programmable",
         [](sim::Json &p) {
             setMsr(p, 0xCE, 0x0000080060002000);
             setMsr(p, 0x194, kFullyUnlocked | kFlexRatio40);
         },
         32, 22, 54, 64, true},
        {"turbo disabled",
         [](sim::Json &p) {
             setMsr(p, 0x1A0, 0x0000004000850089);
             setMsr(p, 0x194, kFullyUnlocked | kFlexRatio40);
         },
         32, 22, 54, 64, false},
        // Not fully unlocked: the range ends at group 0's turbo ratio limit.
        {"not fully unlocked", [](sim::Json &p) { setMsr(p, 0x194, kFlexRatio40); }, 40, 40, 60 - 40 + 1,
         44 - 40 + 1, false},
        {"no turbo", [](sim::Json &p) { p["cpuid"]["0x6"][0] = "0x00DFCFF5"; }, 32, 22, 54, 64, true},
        {"overclocking locked", [](sim::Json &p) { p["ocMailbox"]["locked"] = true; }, 32, 22, 54, 64, true},
        // No capability answer: the catalogue's count stays.
        {"read-backs disagree", [](sim::Json &p) { p["ocMailbox"]["readBacksDisagree"] = true; }, 32, 22, 84,
         84, false},
        {"no core domain",
         [](sim::Json &p) {
             p["ocMailbox"]["domains"] = {{"1", sim::Json::object()}};
         },
         32, 22, 84, 84, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        build(c.edit);
        C_TURBO_RATIO_ITEM pProbe(ItemDescriptor{.id = PCORE_RATIO_ITEM, .step = 1, .count = 84});
        C_TURBO_RATIO_ITEM eProbe(ItemDescriptor{.id = ECORE_RATIO_ITEM, .step = 1, .count = 84});
        ItemDescriptor p{}, e{};
        pProbe.Describe(&p);
        eProbe.Describe(&e);
        EXPECT_EQ(p.base, c.pBase);
        EXPECT_EQ(e.base, c.eBase);
        EXPECT_EQ(p.count, c.pCount);
        EXPECT_EQ(e.count, c.eCount);
        EXPECT_EQ(p.flags, c.fixed ? ITEM_FLAG_FIXED : 0u);
        EXPECT_EQ(e.flags, c.fixed ? ITEM_FLAG_FIXED : 0u);

        // The catalogue's items get the same range.
        EXPECT_EQ(describe(CPU_SLOT_PCORE_RATIO).base, c.pBase);
        EXPECT_EQ(describe(CPU_SLOT_PCORE_RATIO).count, c.pCount);
        EXPECT_EQ(describe(CPU_SLOT_ECORE_RATIO).base, c.eBase);
        EXPECT_EQ(describe(CPU_SLOT_ECORE_RATIO).count, c.eCount);
        // The BIOS defaults keep their range whatever the processor.
        ItemDescriptor defaults = describe(CPU_SLOT_DEFAULT_PCORE_RATIO);
        EXPECT_EQ(defaults.base, 8u);
        EXPECT_EQ(defaults.count, 76);
        EXPECT_EQ(defaults.flags, ITEM_FLAG_READING);
    }
}

TEST_F(RatioItems, ReadsTheSelectedGroupsRatioAboveTheBase)
{
    build();
    // Turbo ratio limit minus the base; the default ratios come from the AP
    // data (60, 60, 58, 58, 57, ...) minus 8.
    const uint32_t pCores[CORE_GROUPS] = {28, 28, 26, 26, 25, 25, 25, 25};
    const uint32_t eCores[CORE_GROUPS] = {22, 22, 22, 22, 20, 20, 20, 20};
    const uint32_t defaults[CORE_GROUPS] = {52, 52, 50, 50, 49, 49, 49, 49};
    for (uint32_t group = 0; group < CORE_GROUPS; group++) {
        SCOPED_TRACE(group);
        ItemStatus status = getRatio(CPU_SLOT_PCORE_SELECT, CPU_SLOT_PCORE_RATIO, group);
        EXPECT_EQ(status.value, pCores[group]);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(getRatio(CPU_SLOT_ECORE_SELECT, CPU_SLOT_ECORE_RATIO, group).value, eCores[group]);
        EXPECT_EQ(getRatio(CPU_SLOT_PCORE_SELECT, CPU_SLOT_DEFAULT_PCORE_RATIO, group).value,
                  defaults[group]);
    }

    // Out of range: the value stays as the host passed it.
    for (uint32_t group : {8u, 255u}) {
        ItemStatus status = getRatio(CPU_SLOT_PCORE_SELECT, CPU_SLOT_PCORE_RATIO, group);
        EXPECT_EQ(status.value, 0xDEADu);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
    }
}

TEST_F(RatioItems, RatioAtOrBelowTheBaseReadsZero)
{
    build(
        [](sim::Json &p) {
            setMsr(p, 0x1AD, withByte(withByte(withByte(kPCoreLimits, 0, 33), 1, 32), 2, 20));
        },
        [] { setByte(kApData, 3, 8); });
    EXPECT_EQ(getRatio(CPU_SLOT_PCORE_SELECT, CPU_SLOT_PCORE_RATIO, 0).value, 1u);
    EXPECT_EQ(getRatio(CPU_SLOT_PCORE_SELECT, CPU_SLOT_PCORE_RATIO, 1).value, 0u);
    EXPECT_EQ(getRatio(CPU_SLOT_PCORE_SELECT, CPU_SLOT_PCORE_RATIO, 2).value, 0u);
    EXPECT_EQ(getRatio(CPU_SLOT_PCORE_SELECT, CPU_SLOT_DEFAULT_PCORE_RATIO, 1).value, 0u);
}

TEST_F(RatioItems, TurboDisabledReadsZeroEverywhere)
{
    build([](sim::Json &p) { setMsr(p, 0x1A0, 0x0000004000850089); });
    for (uint32_t group : {0u, 5u}) {
        SCOPED_TRACE(group);
        ItemStatus status = getRatio(CPU_SLOT_PCORE_SELECT, CPU_SLOT_PCORE_RATIO, group);
        EXPECT_EQ(status.value, 0u);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(getRatio(CPU_SLOT_ECORE_SELECT, CPU_SLOT_ECORE_RATIO, group).value, 0u);
        EXPECT_EQ(getRatio(CPU_SLOT_PCORE_SELECT, CPU_SLOT_DEFAULT_PCORE_RATIO, group).value, 0u);
    }
}

TEST_F(RatioItems, TracesEachGetAndSet)
{
    build();
    getRatio(CPU_SLOT_PCORE_SELECT, CPU_SLOT_PCORE_RATIO, 2);
    setRatio(kPCores, 2, 10, OPERATION_APPLY);
    std::vector<std::string> traces = tracesSince(firstTrace);
    std::vector<std::string> expected = {
        "C_TURBO_RATIO_ITEM::GetItem  = 0x3060013, ItemStatus.value = 0x2\r\n",
        "C_TURBO_RATIO_ITEM::GetItem  = 0x1A\r\n",
        "C_TURBO_RATIO_ITEM::SetItem 0x3060013, pStatus->value = 0xA, pStatus->operation = 0x2\r\n",
        "C_TURBO_RATIO_ITEM::SetItem ItemStatus.value = 0x2, SwPatchFlag = 0x0\r\n",
    };
    ASSERT_GE(traces.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(traces.end() - expected.size(), traces.end()), expected);
}

// Staging changes nothing until the commit; the P-core commit writes the
// staged groups into MSR 0x1AD and makes the highest staged ratio of the
// P-core groups the cores' maximum overclocking ratio.
TEST_F(RatioItems, ApplyCommitWritesStagedGroupsAndTheMaxOcRatio)
{
    // Four P-core groups: group 6's ratio does not count for the maximum.
    build(nullptr, [] { setByte(kApData, 0, 4); });
    ASSERT_EQ(PCoreCount, 4);
    ItemStatus status = setRatio(kPCores, 2, 10, OPERATION_APPLY);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    setRatio(kPCores, 1, 5, OPERATION_APPLY);
    setRatio(kPCores, 6, 40, OPERATION_APPLY);
    EXPECT_TRUE(msrWrites(0x1AD).empty());
    EXPECT_TRUE(ocMailbox().log().empty());
    EXPECT_EQ(getRatio(CPU_SLOT_PCORE_SELECT, CPU_SLOT_PCORE_RATIO, 2).value, 26u) << "staged is not visible";

    status = setRatio(kPCores, CORE_SELECT_ALL, 0, OPERATION_APPLY);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    uint64_t expected = withByte(withByte(withByte(kPCoreLimits, 1, 37), 2, 42), 6, 72);
    EXPECT_EQ(msr(0x1AD), expected);
    EXPECT_EQ(msrWrites(0x1AD).size(), 1u);
    EXPECT_EQ(mailboxCommands(), (std::vector<uint8_t>{sim::OcMailbox::kReadVf, sim::OcMailbox::kWriteVf}));
    EXPECT_EQ(ocMailbox().vf(0)->maxOcRatio, 42);
    EXPECT_EQ(msr(0x650), kECoreLimits);
    EXPECT_EQ(getRatio(CPU_SLOT_PCORE_SELECT, CPU_SLOT_PCORE_RATIO, 2).value, 10u);
}

TEST_F(RatioItems, ApplyCommitWithoutFullUnlockWritesOnlyTheMsr)
{
    build([](sim::Json &p) { setMsr(p, 0x194, 0); });
    setRatio(kPCores, 0, 5, OPERATION_APPLY);
    EXPECT_EQ(setRatio(kPCores, CORE_SELECT_ALL, 0, OPERATION_APPLY).status, STATUS_SUCCESS);
    EXPECT_EQ(msr(0x1AD), withByte(kPCoreLimits, 0, 37));
    EXPECT_TRUE(ocMailbox().log().empty());
    EXPECT_EQ(ocMailbox().vf(0)->maxOcRatio, 60) << "the BIOS's setting stays";
}

// Entries are never cleared: nothing staged rewrites the MSR as it is, and
// the maximum of no staged ratio is 0.
TEST_F(RatioItems, ApplyCommitWithNothingStaged)
{
    build();
    EXPECT_EQ(setRatio(kPCores, CORE_SELECT_ALL, 0, OPERATION_APPLY).status, STATUS_SUCCESS);
    std::vector<sim::AccessRecord> writes = msrWrites(0x1AD);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, kPCoreLimits);
    EXPECT_EQ(msr(0x1AD), kPCoreLimits);
    EXPECT_EQ(ocMailbox().vf(0)->maxOcRatio, 0);
}

TEST_F(RatioItems, ECoreApplyCommitLeavesTheMaxOcRatio)
{
    build();
    setRatio(kECores, 5, 3, OPERATION_APPLY);
    EXPECT_EQ(setRatio(kECores, CORE_SELECT_ALL, 0, OPERATION_APPLY).status, STATUS_SUCCESS);
    EXPECT_EQ(msr(0x650), withByte(kECoreLimits, 5, 25));
    EXPECT_TRUE(msrWrites(0x1AD).empty());
    EXPECT_TRUE(ocMailbox().log().empty());
}

// Saves go to the OCMR settings: per-group bytes and the ratio mode 2 that
// tells the BIOS to use them; a save commit sets the mode even when nothing
// was saved.
TEST_F(RatioItems, SaveCommitPersistsSavedRatiosAndTheMode)
{
    for (const Cores &cores : kBoth) {
        SCOPED_TRACE(cores.name);
        build();
        EXPECT_EQ(setRatio(cores, CORE_SELECT_ALL, 0, OPERATION_STORE).status, STATUS_SUCCESS);
        EXPECT_EQ(byteOf(kSettings, cores.mode), 2);
        for (uint32_t i = 0; i < CORE_GROUPS; i++)
            EXPECT_EQ(byteOf(kSettings, cores.firstSaved + i), 0) << i;

        setRatio(cores, 1, 4, OPERATION_STORE);
        setRatio(cores, 7, 9, OPERATION_STORE);
        EXPECT_EQ(byteOf(kSettings, cores.firstSaved + 1), 0) << "a save is staged until the commit";
        ItemStatus status = setRatio(cores, CORE_SELECT_ALL, 0, OPERATION_STORE);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(byteOf(kSettings, cores.firstSaved + 1), cores.base + 4);
        EXPECT_EQ(byteOf(kSettings, cores.firstSaved + 7), cores.base + 9);
        EXPECT_EQ(byteOf(kSettings, cores.firstSaved + 2), 0);
        EXPECT_EQ(byteOf(kSettings, cores.mode), 2);
        EXPECT_TRUE(msrWrites(cores.limitMsr).empty());
        EXPECT_TRUE(ocMailbox().log().empty());
    }
}

// A commit to the OCMR settings answers success exactly when every byte it
// was to store holds its value: each case refuses one mapping of the BIOS
// mailbox during the commit, whichever of the saved ratios and the ratio
// mode that request carries; the other bytes are still stored.
TEST_F(RatioItems, SaveCommitAnswersFailureWhenAByteWasNotStored)
{
    for (const Cores &cores : kBoth) {
        for (uint64_t failedMap = 1; failedMap <= 6; failedMap++) {
            SCOPED_TRACE(testing::Message() << cores.name << ", mailbox mapping " << failedMap << " refused");
            build();
            setRatio(cores, 1, 4, OPERATION_STORE);
            setRatio(cores, 7, 9, OPERATION_STORE);
            const uint64_t mailboxAt = variableMailbox().address();
            board().faults().add(
                sim::FaultRule::nth(sim::FaultOperation::Map, failedMap).on(mailboxAt, mailboxAt + 0xFFFF));
            ItemStatus status = setRatio(cores, CORE_SELECT_ALL, 0, OPERATION_STORE);
            const bool allStored = byteOf(kSettings, cores.firstSaved + 1) == cores.base + 4 &&
                                   byteOf(kSettings, cores.firstSaved + 7) == cores.base + 9 &&
                                   byteOf(kSettings, cores.mode) == 2;
            EXPECT_EQ(status.status, allStored ? STATUS_SUCCESS : STATUS_FAILURE);
        }
    }
}

// After saves, an apply commit persists the saved ratios instead of
// touching the MSR, and the next apply commit applies again.
TEST_F(RatioItems, SaveThenApplyCommitPersistsAndResetsTheFlag)
{
    for (const Cores &cores : kBoth) {
        SCOPED_TRACE(cores.name);
        build();
        setRatio(cores, 0, 6, OPERATION_STORE);
        setRatio(cores, 3, 2, OPERATION_STORE);
        ItemStatus status = setRatio(cores, CORE_SELECT_ALL, 0x77, OPERATION_APPLY);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(byteOf(kSettings, cores.firstSaved + 0), cores.base + 6);
        EXPECT_EQ(byteOf(kSettings, cores.firstSaved + 3), cores.base + 2);
        EXPECT_EQ(byteOf(kSettings, cores.mode), 0) << "only a save commit sets the mode";
        EXPECT_TRUE(msrWrites(cores.limitMsr).empty());
        EXPECT_TRUE(ocMailbox().log().empty());
        // The host's record carried the writes: the last ratio, stored.
        EXPECT_EQ(status.value, cores.base + 2);
        EXPECT_EQ(status.operation, OPERATION_STORE);

        setRatio(cores, 4, 1, OPERATION_APPLY);
        EXPECT_EQ(setRatio(cores, CORE_SELECT_ALL, 0, OPERATION_APPLY).status, STATUS_SUCCESS);
        EXPECT_EQ(msr(cores.limitMsr), withByte(cores.limits, 4, uint8_t(cores.base + 1)));
    }
}

// A group from 8 to 254 stages nothing and fails, but still counts as the
// last staging request's kind.
TEST_F(RatioItems, GroupOutOfRangeFailsAndStillSetsTheKindOfStaging)
{
    build();
    ItemStatus status = setRatio(kPCores, 100, 5, OPERATION_STORE);
    EXPECT_EQ(status.status, STATUS_FAILURE);
    EXPECT_EQ(setRatio(kPCores, CORE_SELECT_ALL, 0, OPERATION_APPLY).status, STATUS_SUCCESS);
    EXPECT_TRUE(msrWrites(0x1AD).empty()) << "after a save request the apply commit persists";
    EXPECT_TRUE(variableMailbox().requests().empty()) << "nothing was saved";

    EXPECT_EQ(setRatio(kPCores, 8, 5, OPERATION_APPLY).status, STATUS_FAILURE);
    EXPECT_EQ(setRatio(kPCores, CORE_SELECT_ALL, 0, OPERATION_APPLY).status, STATUS_SUCCESS);
    EXPECT_EQ(msrWrites(0x1AD).size(), 1u);
    EXPECT_EQ(msr(0x1AD), kPCoreLimits);

    // Neither bit: nothing happens, and it succeeds.
    EXPECT_EQ(setRatio(kPCores, 0, 5, 0).status, STATUS_SUCCESS);
    EXPECT_EQ(setRatio(kPCores, CORE_SELECT_ALL, 0, OPERATION_APPLY).status, STATUS_SUCCESS);
    EXPECT_EQ(msr(0x1AD), kPCoreLimits);
}

// A ratio outside the item's range is refused when it is staged: past the
// part's highest, below the base (-1) or wrapping to 0 in its byte. Nothing
// is staged, so the commit that follows writes the registers as they were,
// and the refused request leaves the kind of staging as it was. The ends of
// the range are staged.
TEST_F(RatioItems, RatioOutsideTheRangeIsRefusedWhenStaged)
{
    for (const Cores &cores : kBoth) {
        build();
        const uint32_t count = static_cast<uint32_t>(describe(cores.ratio).count);
        ASSERT_GT(count, 0u);
        for (uint32_t operation : {OPERATION_APPLY, OPERATION_STORE}) {
            for (uint32_t value : {count, 0xFFFFFFFFu, 0x100u - cores.base, 0xFFFFu}) {
                SCOPED_TRACE(testing::Message()
                             << cores.name << " operation " << operation << " value " << value);
                build();
                EXPECT_EQ(setRatio(cores, 3, value, operation).status, STATUS_FAILURE);
                EXPECT_TRUE(traced((std::stringstream()
                                    << "C_TURBO_RATIO_ITEM::SetItem error!!! value out of range:0x"
                                    << std::hex << std::uppercase << value << "\r\n")
                                       .str()));
                EXPECT_EQ(setRatio(cores, CORE_SELECT_ALL, 0, operation).status, STATUS_SUCCESS);
                EXPECT_EQ(msr(cores.limitMsr), cores.limits);
                EXPECT_EQ(byteOf(kSettings, cores.firstSaved + 3), 0);
            }
        }
        // After a refused save, an apply commit still applies.
        build();
        setRatio(cores, 3, count, OPERATION_STORE);
        setRatio(cores, 3, count - 1, OPERATION_APPLY);
        EXPECT_EQ(setRatio(cores, CORE_SELECT_ALL, 0, OPERATION_APPLY).status, STATUS_SUCCESS);
        EXPECT_EQ(msr(cores.limitMsr), withByte(cores.limits, 3, uint8_t(cores.base + count - 1)))
            << cores.name;
        EXPECT_EQ(setRatio(cores, 4, 0, OPERATION_APPLY).status, STATUS_SUCCESS);
    }
}

// The mailbox failing during a P-core apply commit fails the set; the MSR
// write has happened by then. A write whose read-backs disagree never
// delivers a completion code and must not pass for a success.
TEST_F(RatioItems, MailboxFailureDuringApplyCommitFails)
{
    struct Case {
        const char *name;
        Edit edit;
        bool disagreeOnWrite;
        uint32_t value; // staged for group 0
        const char *trace;
        bool lockAfterLoad = false; // the processor refuses the maximum it offered at load
    };
    const Case cases[] = {
        {"overclocking locked since the load", nullptr, false, 10,
         "[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error "
         "code:0x1 "
         "\r\n",
         true},
        {"read-backs of the write disagree", nullptr, true, 10,
         "[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error "
         "code:0x80000002 \r\n"},
        {"no core domain",
         [](sim::Json &p) {
             p["ocMailbox"]["domains"] = {{"1", sim::Json::object()}};
         },
         false, 10,
         "[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error "
         "code:0x2 "
         "\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        build(c.edit);
        if (c.disagreeOnWrite) {
            // The reply latch turns unreliable once the VF write has been
            // sent: the read before it answers as it should.
            board().clock().watch([] {
                for (const sim::OcMailbox::Command &command : ocMailbox().log()) {
                    if (command.command == sim::OcMailbox::kWriteVf)
                        ocMailbox().setReadBacks(sim::OcMailbox::ReadBacks::BothHalvesDisagree);
                }
            });
        }
        if (c.lockAfterLoad)
            ocMailbox().setLocked(true);
        setRatio(kPCores, 0, c.value, OPERATION_APPLY);
        ItemStatus status = setRatio(kPCores, CORE_SELECT_ALL, 0, OPERATION_APPLY);
        EXPECT_EQ(status.status, STATUS_FAILURE);
        EXPECT_EQ(msr(0x1AD), withByte(kPCoreLimits, 0, uint8_t(kPCoreBase + c.value)));
        EXPECT_TRUE(traced(c.trace));
    }
}

// The BIOS defaults cannot be set: the item gives no answer, which the set
// entry turns into a failure, and nothing is staged.
TEST_F(RatioItems, DefaultRatioCannotBeSet)
{
    build();
    set(CPU_SLOT_PCORE_SELECT, 0, 0);
    ItemStatus status = request(5, OPERATION_APPLY);
    item(CPU_SLOT_DEFAULT_PCORE_RATIO).SetItem(&status);
    EXPECT_EQ(status.status, STATUS_NOT_ANSWERED);
    EXPECT_EQ(EnterSetItem(&item(CPU_SLOT_DEFAULT_PCORE_RATIO), &status)->status, STATUS_FAILURE);

    set(CPU_SLOT_PCORE_SELECT, CORE_SELECT_ALL, 0);
    status = request(0, OPERATION_APPLY);
    item(CPU_SLOT_DEFAULT_PCORE_RATIO).SetItem(&status);
    EXPECT_EQ(status.status, STATUS_NOT_ANSWERED);
    EXPECT_TRUE(board().accessLog().ofKind(sim::AccessKind::MsrWrite).empty());
    EXPECT_TRUE(variableMailbox().requests().empty());
}

} // namespace
