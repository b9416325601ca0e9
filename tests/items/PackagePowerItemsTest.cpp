// The package power items over the simulated processor: the limits in watts, the measured package
// power from the energy counter, the power-saving switch with its value by processor, and the flag
// that tells whether the power-saving limits are in force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "EditedBoard.h"
#include "RegisteredItems.h"
#include "items/power/package_power.h"
#include "items/power/power_chain.h"
#include "sim/core/Board.h"
#include "sim/core/FaultRule.h"
#include "sim/devices/PackagePower.h"
#include "sim/firmware/VariableStore.h"
#include "sim/standins/BoardInstance.h"
#include "zl/zlio.h"
#include "zlsim/control.h"
#include "zlsim/hub_registry.h"

// Named, since the group's tests are built in one unit with the others.
namespace packagepowertest {
namespace {

const sim::Guid kOcmrGuid = *sim::Guid::parse("A3A3B874-7636-4182-BA1E-F52C584494E3");
constexpr const char *kSettings = "VARSTORE_OCMR_SETTINGS_NAME";
constexpr const char *kApData = "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME";
constexpr uint32_t kPl1OverrideOffset = 1111, kPl2OverrideOffset = 1115;
constexpr uint32_t kGenerationOffset = 16, kCoresOffset = 17, kAtomCoresOffset = 18, kSavingModeOffset = 19;

constexpr uint64_t kLimitFields = 0x00007FFF00007FFF;
constexpr uint64_t kEnables = 0x0000800000008000;

sim::VariableStore &store()
{
    return sim::board().component<sim::VariableStore>(sim::VariableStore::kComponentName);
}

sim::PackagePower &power()
{
    return sim::board().component<sim::PackagePower>(sim::PackagePower::kComponentName);
}

uint64_t field(const char *name, uint32_t offset, unsigned size = 1)
{
    const sim::UefiVariable *v = store().find(name, kOcmrGuid);
    EXPECT_NE(v, nullptr) << name;
    return v == nullptr ? 0 : v->readField(offset, size).value_or(~uint64_t(0));
}

void setField(const char *name, uint32_t offset, unsigned size, uint64_t value)
{
    sim::UefiVariable *v = store().find(name, kOcmrGuid);
    ASSERT_NE(v, nullptr) << name;
    ASSERT_TRUE(v->writeField(offset, size, value));
}

uint64_t limitsMsr()
{
    uint64_t value = 0;
    EXPECT_EQ(ZLIO_ReadMSR(0x610, &value), 1u);
    return value;
}

void setLimitsMsr(uint64_t value)
{
    ASSERT_NE(ZLIO_WriteMSR(0x610, &value), 0u);
}

constexpr uint64_t limits(uint64_t pl1, uint64_t pl2, uint64_t others = 0)
{
    return others | pl1 | pl2 << 32;
}

// The processor of a test: the MSR 0x194 overclocking bins and the OCMR AP data.
struct Processor {
    uint32_t generation = 1, cores = 8, atomCores = 16;
    bool unlocked = true;
};

ItemStatus call(PowerSlot slot, bool set, uint32_t value = 0, uint32_t operation = OPERATION_STORE)
{
    ItemStatus status{.status = STATUS_NOT_ANSWERED, .value = value, .operation = operation};
    if (set)
        g_powerSlots[slot]->SetItem(&status);
    else
        g_powerSlots[slot]->GetItem(&status);
    return status;
}

class PackagePowerItems : public testing::Test {
  protected:
    // `section` changes the profile's package power registers; `onBoard` runs on the booted board
    // before the chain.
    void build(const sim::Json &section = sim::Json::object(), const Processor &cpu = {},
               const std::function<void()> &onBoard = nullptr)
    {
        itemtest::bootEdited(
            [&](sim::Json &profile) {
                if (section.is_object())
                    profile["packagePower"].update(section);
                profile["msrs"]["0x194"] = cpu.unlocked ? "0xE0000" : "0x0";
            },
            [&] {
                setField(kApData, kGenerationOffset, 1, cpu.generation);
                setField(kApData, kCoresOffset, 1, cpu.cores);
                setField(kApData, kAtomCoresOffset, 1, cpu.atomCores);
                if (onBoard)
                    onBoard();
            });
        ZlhubClear();
        firstTrace = ZlsimTraceCount();
        RunChain(kPowerChain);
    }

    std::vector<std::string> tracesSince(uint32_t first) const
    {
        std::vector<std::string> out;
        for (uint32_t i = first; i < ZlsimTraceCount(); i++)
            out.emplace_back(ZlsimTraceAt(i));
        return out;
    }

    // The traces since `first` in which each of `expected` appears, in this order.
    void expectTraces(uint32_t first, const std::vector<std::string> &expected) const
    {
        std::vector<std::string> traces = tracesSince(first);
        auto at = traces.begin();
        for (const std::string &line : expected) {
            at = std::find(at, traces.end(), line);
            ASSERT_NE(at, traces.end()) << "no " << line << " in order";
        }
    }

    bool traced(uint32_t first, const std::string &line) const
    {
        std::vector<std::string> traces = tracesSince(first);
        return std::find(traces.begin(), traces.end(), line) != traces.end();
    }

    uint32_t firstTrace = 0;
};

uint64_t tickCost()
{
    return sim::board().clock().tickQueryCost();
}

// The clock on a millisecond boundary, so that tick counts step exactly with the sleeps.
void alignClock()
{
    sim::Clock &clock = sim::board().clock();
    clock.advance(1000 - clock.now() % 1000);
}

TEST_F(PackagePowerItems, MeasuresTheAveragePowerSinceThePreviousCall)
{
    build({{"energyUnit", 14}, {"powerMilliwatts", 65400}});
    alignClock();
    power().setEnergyStatus(5000);
    sim::Clock &clock = sim::board().clock();

    // The first call samples over a second: 1071513 units of 1/16384 J.
    uint64_t start = clock.now();
    uint32_t mark = ZlsimTraceCount();
    ItemStatus first = call(POWER_SLOT_PPT_VALUE, false);
    EXPECT_EQ(first.status, STATUS_SUCCESS);
    EXPECT_EQ(first.value, 653u);
    EXPECT_GE(clock.now() - start, 1000000u);
    expectTraces(mark, {"MsrValue1:5000\r\n", "MsrValue2:1076513\r\n", "EnergyInterval:1071513\r\n",
                        "PowerUnit:16384\r\n", "EnergyInterval2:10715130\r\n", "EnergyInterval3:653\r\n",
                        "Get item PPT Value[W]:653\r\n"});

    // 2000 ms later: 2143027 units without sleeping.
    clock.advance(2000000 - tickCost());
    start = clock.now();
    mark = ZlsimTraceCount();
    EXPECT_EQ(call(POWER_SLOT_PPT_VALUE, false).value, 653u);
    EXPECT_LT(clock.now() - start, 1000u);
    expectTraces(mark,
                 {"PrevData:1076513\r\n", "Data:3219540\r\n", "DelayTime:2000\r\n",
                  "EnergyInterval:2143027\r\n", "EnergyInterval3:1307\r\n", "Get item PPT Value[W]:653\r\n"});

    // Within the same tick the last value is repeated and the previous sample stays.
    power().setPowerMilliwatts(200000);
    mark = ZlsimTraceCount();
    EXPECT_EQ(call(POWER_SLOT_PPT_VALUE, false).value, 653u);
    EXPECT_TRUE(traced(mark, "DelayTime:0\r\n"));
    EXPECT_FALSE(traced(mark, "PowerUnit:16384\r\n"));
    clock.advance(1000000);
    mark = ZlsimTraceCount();
    ItemStatus later = call(POWER_SLOT_PPT_VALUE, false);
    EXPECT_TRUE(traced(mark, "PrevData:3219540\r\n"));
    EXPECT_NEAR(later.value, 2000u, 1u);
}

// The counter is 32 bits wide: a wrap between two samples still measures the power, not a
// negative one.
TEST_F(PackagePowerItems, CounterWrapBetweenSamplesMeasuresThePower)
{
    struct Case {
        const char *what;
        uint32_t start;
    } cases[] = {
        {"wrap within the first sample", 0xFFFFFFFF - 100000},
        {"wrap before the second sample", 0xFFFFFFFF - 2000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        build({{"energyUnit", 14}, {"powerMilliwatts", 65400}});
        alignClock();
        power().setEnergyStatus(c.start);
        EXPECT_EQ(call(POWER_SLOT_PPT_VALUE, false).value, 653u);
        sim::board().clock().advance(2000000 - tickCost());
        EXPECT_EQ(call(POWER_SLOT_PPT_VALUE, false).value, 653u);
    }
}

TEST_F(PackagePowerItems, EnergyUnitThatCannotBeCountedMeasuresZero)
{
    for (uint32_t esu : {0u, 16u, 31u}) {
        SCOPED_TRACE(esu);
        build({{"energyUnit", esu}, {"powerMilliwatts", 65400}});
        EXPECT_EQ(call(POWER_SLOT_PPT_VALUE, false).value, 0u);
    }
}

TEST_F(PackagePowerItems, LimitReadsTheShortTermLimitAndTheFlagTracesBoth)
{
    build({{"powerUnit", 3}, {"limits", "0x000003E8000001F4"}});
    uint32_t mark = ZlsimTraceCount();
    ItemStatus status = call(POWER_SLOT_PPT_LIMIT, false);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(status.value, 125u);
    expectTraces(mark, {"PowerUnit1:3\r\n", "PowerUnit2:8\r\n", "PowerLimitInteger1:500\r\n",
                        "PowerLimitInteger2:62\r\n", "PowerLimitInteger3:1000\r\n",
                        "PowerLimitInteger4:125\r\n", "Get item PL2[W]:125\r\n"});
    mark = ZlsimTraceCount();
    call(POWER_SLOT_PPT_PS_FLAG, false);
    expectTraces(mark, {"PP1[W]:62\r\n", "PP2[W]:125\r\n"});

    // A power unit whose count does not fit 8 bits reads 0 W.
    build({{"powerUnit", 8}, {"limits", "0x000003E8000001F4"}});
    EXPECT_EQ(call(POWER_SLOT_PPT_LIMIT, false).value, 0u);
}

TEST_F(PackagePowerItems, LimitWriteClampsBothLimitsAndKeepsTheOtherBits)
{
    // Clamp, time-window and lock bits set; the enable bits clear.
    constexpr uint64_t kOthers = 0x80FF000000FF0000;
    struct Case {
        uint32_t powerUnit, minimum, maximum, watts;
        uint64_t expected; // both limits, in power units
    } cases[] = {
        {3, 0, 0, 65, 520},
        {3, 0, 400, 65, 400},
        {3, 600, 0, 65, 600},
        // 2048 W at 1/32 W is 65536 units: lowered to the field's top, not wrapped to 0 and raised.
        {5, 256, 0, 2048, 0x7FFF},
        {5, 256, 4048, 2048, 4048},
        {5, 256, 0, 1, 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "PU " << c.powerUnit << " min " << c.minimum << " max "
                                        << c.maximum << " watts " << c.watts);
        build({{"powerUnit", c.powerUnit}, {"minimumPower", c.minimum}, {"maximumPower", c.maximum}});
        setLimitsMsr(limits(0x1234, 0x4321, kOthers));
        ItemStatus status = call(POWER_SLOT_PPT_LIMIT, true, c.watts, 0);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(limitsMsr(), limits(c.expected, c.expected, kOthers | kEnables));
    }
}

// A limit write keeps the limit register's other bits and clamps to the processor's power range: a
// register of the three it reads that the driver cannot read gives neither, so nothing is written
// (the clamp, time-window and lock bits stay) and the set fails; so it does when the write itself
// does not go through.
TEST_F(PackagePowerItems, LimitWhoseRegisterCannotBeReadOrWrittenWritesNothingAndFails)
{
    constexpr uint64_t kOthers = 0x80FF000000FF0000;
    const struct {
        sim::FaultOperation operation;
        uint32_t msr;
    } cases[] = {
        {sim::FaultOperation::MsrRead, 0x610},
        {sim::FaultOperation::MsrRead, 0x614},
        {sim::FaultOperation::MsrRead, 0x606},
        {sim::FaultOperation::MsrWrite, 0x610},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << sim::faultOperationName(c.operation) << " " << std::hex << c.msr);
        build();
        setLimitsMsr(limits(0x1234, 0x4321, kOthers));
        sim::board().faults().add(sim::FaultRule::nth(c.operation, 1).on(c.msr));
        EXPECT_EQ(call(POWER_SLOT_PPT_LIMIT, true, 65, 0).status, STATUS_FAILURE);
        EXPECT_EQ(limitsMsr(), limits(0x1234, 0x4321, kOthers));
        // Switching power saving on stores the switch, but the limits it stands for are not in force.
        sim::board().faults().add(sim::FaultRule::nth(c.operation, 1).on(c.msr));
        EXPECT_EQ(call(POWER_SLOT_PPT_CTRL, true, 1, OPERATION_APPLY).status, STATUS_FAILURE);
        EXPECT_EQ(limitsMsr(), limits(0x1234, 0x4321, kOthers));
        EXPECT_EQ(field(kApData, kSavingModeOffset), 1u);
        // With the driver answering again, the same set goes through.
        EXPECT_EQ(call(POWER_SLOT_PPT_LIMIT, true, 65, 0).status, STATUS_SUCCESS);
        EXPECT_EQ(limitsMsr(), limits(520, 520, kOthers | kEnables));
    }
}

// The power-saving mode's field as a BIOS that cannot store it: its sets answer failure.
class UnstorableField : public C_ITEM {
  public:
    UnstorableField() : C_ITEM(ItemDescriptor{.id = POWER_SAVING_MODE_ITEM}) {}
    void GetItem(ItemStatus *status) override
    {
        status->value = 0;
        status->status = STATUS_SUCCESS;
    }
    void SetItem(ItemStatus *status) override { status->status = STATUS_FAILURE; }
};

// "PPT Ctrl" is the BIOS's power-saving mode: a switch the BIOS did not store changes nothing, not the
// limits and not the switch the item reports, and the set fails.
TEST_F(PackagePowerItems, CtrlWhoseModeIsNotStoredChangesNothingAndFails)
{
    build();
    setLimitsMsr(limits(800, 800, kEnables));
    UnstorableField unstorable;
    C_ITEM *field = g_powerSlots[POWER_SLOT_POWER_SAVING_MODE];
    g_powerSlots[POWER_SLOT_POWER_SAVING_MODE] = &unstorable;
    const ItemStatus on = call(POWER_SLOT_PPT_CTRL, true, 1, OPERATION_STORE | OPERATION_APPLY);
    const ItemStatus control = call(POWER_SLOT_PPT_CTRL, false);
    g_powerSlots[POWER_SLOT_POWER_SAVING_MODE] = field;
    EXPECT_EQ(on.status, STATUS_FAILURE);
    EXPECT_EQ(control.value, 0u);
    EXPECT_EQ(limitsMsr(), limits(800, 800, kEnables));
}

TEST_F(PackagePowerItems, LimitZeroWritesTheConfigurableTdpLimitsAndOutOfRangeIsRefused)
{
    // The default processor: cTDP 125 W and 253 W at 1/8 W, minimum 256, maximum 4048.
    build();
    setLimitsMsr(limits(0x100, 0x100));
    EXPECT_EQ(call(POWER_SLOT_PPT_LIMIT, true, 0).status, STATUS_SUCCESS);
    EXPECT_EQ(limitsMsr(), limits(1000, 2024, kEnables));

    // Past the item's range of 0-4095 W: refused, nothing written.
    for (uint32_t bad : {4096u, 0x10000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(call(POWER_SLOT_PPT_LIMIT, true, bad).status, STATUS_FAILURE) << bad;
        EXPECT_EQ(limitsMsr(), limits(1000, 2024, kEnables));
    }

    // A power unit without a usable count writes nothing, rather than the minimum power, and the set
    // fails.
    for (uint32_t pu : {0u, 8u, 15u}) {
        SCOPED_TRACE(pu);
        build({{"powerUnit", pu}, {"limits", "0x0000000100000001"}});
        EXPECT_EQ(call(POWER_SLOT_PPT_LIMIT, true, 65).status, STATUS_FAILURE);
        EXPECT_EQ(limitsMsr(), 0x0000000100000001u);
    }
}

// Limit 0 and switching power saving off go back to the BIOS's configurable-TDP limits. Where the
// BIOS gave none (the AP data unreadable reads 0 W), they write nothing and answer failure rather
// than raising 0 W to the processor's minimum power, 32 W; the switch keeps its stored mode.
TEST_F(PackagePowerItems, WithoutConfigurableTdpLimitsNeitherLimitZeroNorCtrlOffWritesAnything)
{
    constexpr uint32_t kCtdpPl1Offset = 12, kCtdpPl2Offset = 14;
    const struct {
        uint32_t pl1, pl2;
    } cases[] = {{0, 0}, {0, 253}, {125, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "cTDP " << c.pl1 << " W, " << c.pl2 << " W");
        build({}, {}, [&] {
            setField(kApData, kCtdpPl1Offset, 2, c.pl1);
            setField(kApData, kCtdpPl2Offset, 2, c.pl2);
            setField(kApData, kSavingModeOffset, 1, 1);
        });
        // Power saving in force, as the items were built: 70 W both.
        const uint64_t before = limitsMsr();
        ASSERT_EQ(before & kLimitFields, limits(560, 560));
        EXPECT_EQ(call(POWER_SLOT_PPT_LIMIT, true, 0).status, STATUS_FAILURE);
        EXPECT_EQ(limitsMsr(), before);
        EXPECT_EQ(call(POWER_SLOT_PPT_CTRL, true, 0).status, STATUS_FAILURE);
        EXPECT_EQ(limitsMsr(), before);
        EXPECT_EQ(field(kApData, kSavingModeOffset), 1u);
        EXPECT_EQ(call(POWER_SLOT_PPT_CTRL, false).value, 1u);
        // A limit in watts and switching power saving on still work.
        EXPECT_EQ(call(POWER_SLOT_PPT_LIMIT, true, 65).status, STATUS_SUCCESS);
        EXPECT_EQ(limitsMsr() & kLimitFields, limits(520, 520));
        EXPECT_EQ(call(POWER_SLOT_PPT_CTRL, true, 1).status, STATUS_SUCCESS);
        EXPECT_EQ(limitsMsr() & kLimitFields, limits(560, 560));
    }
}

// What the items are built with on each processor, with the BIOS's power-saving mode set: the
// power-saving value, whether "PPT Ctrl" can be switched, and whether power saving stays on.
TEST_F(PackagePowerItems, PowerSavingValueFollowsTheProcessor)
{
    struct Case {
        const char *what;
        Processor cpu;
        uint32_t pl1Override, pl2Override;
        int32_t value;
        bool savingStays;
    } cases[] = {
        {"unlocked 8+16", {1, 8, 16, true}, 0, 0, 70, true},
        {"unlocked 8+8", {2, 8, 8, true}, 0, 0, 80, true},
        {"unlocked 6+8", {1, 6, 8, true}, 0, 0, 70, true},
        {"locked 8+16", {1, 8, 16, false}, 0, 0, 55, true},
        {"locked 6+4", {2, 6, 4, false}, 0, 0, 55, true},
        {"unlocked 6+4: no row", {1, 6, 4, true}, 0, 0, 0, false},
        {"4+0: no row", {1, 4, 0, true}, 0, 0, 0, false},
        {"generation 3", {3, 8, 16, true}, 0, 0, 0, false},
        {"generation 0", {0, 8, 16, true}, 0, 0, 0, false},
        {"PL1 overridden", {1, 8, 16, true}, 100, 0, 70, false},
        {"PL2 overridden", {1, 8, 16, true}, 0, 200, 70, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        build({{"limits", "0x0000000100000001"}}, c.cpu, [&] {
            setField(kApData, kSavingModeOffset, 1, 1);
            setField(kSettings, kPl1OverrideOffset, 2, c.pl1Override);
            setField(kSettings, kPl2OverrideOffset, 2, c.pl2Override);
        });
        EXPECT_TRUE(traced(firstTrace, "GetCtdpOptimizeValue:" + std::to_string(c.value) + "\r\n"));
        ItemDescriptor d{};
        g_powerSlots[POWER_SLOT_PPT_CTRL]->Describe(&d);
        EXPECT_EQ(d.flags, c.value == 0 ? 0x48000000u : 0x08000000u);
        EXPECT_EQ(field(kApData, kSavingModeOffset), c.savingStays ? 1u : 0u);
        EXPECT_EQ(call(POWER_SLOT_PPT_CTRL, false).value, c.savingStays ? 1u : 0u);
        // Power saving in force puts both limits to the value (at 1/8 W) as the items are built.
        uint64_t expected =
            c.savingStays ? limits(c.value * 8u, c.value * 8u, kEnables) : 0x0000000100000001u;
        EXPECT_EQ(limitsMsr(), expected);
    }
}

TEST_F(PackagePowerItems, CtrlSwitchesBetweenPowerSavingAndTheTdpLimits)
{
    build();
    setLimitsMsr(limits(800, 800, kEnables));
    EXPECT_EQ(call(POWER_SLOT_PPT_CTRL, false).value, 0u);
    EXPECT_EQ(call(POWER_SLOT_PPT_PS_FLAG, false).value, 0u);

    EXPECT_EQ(call(POWER_SLOT_PPT_CTRL, true, 1, OPERATION_APPLY).status, STATUS_SUCCESS);
    EXPECT_EQ(field(kApData, kSavingModeOffset), 1u);
    EXPECT_EQ(limitsMsr() & (kLimitFields | kEnables), limits(560, 560, kEnables));
    EXPECT_EQ(call(POWER_SLOT_PPT_CTRL, false).value, 1u);
    EXPECT_EQ(call(POWER_SLOT_PPT_PS_FLAG, false).value, 1u);

    EXPECT_EQ(call(POWER_SLOT_PPT_CTRL, true, 0).status, STATUS_SUCCESS);
    EXPECT_EQ(field(kApData, kSavingModeOffset), 0u);
    EXPECT_EQ(limitsMsr() & (kLimitFields | kEnables), limits(1000, 2024, kEnables));
    EXPECT_EQ(call(POWER_SLOT_PPT_PS_FLAG, false).value, 1u);

    // A control past the switch's two positions is refused and stores nothing.
    for (uint32_t bad : {2u, 0x101u}) {
        EXPECT_EQ(call(POWER_SLOT_PPT_CTRL, true, bad).status, STATUS_FAILURE) << bad;
        EXPECT_EQ(field(kApData, kSavingModeOffset), 0u);
        EXPECT_EQ(call(POWER_SLOT_PPT_CTRL, false).value, 0u);
    }

    // Without a power-saving value, switching on stores the mode and leaves the limits alone.
    build({}, {3, 8, 16, true});
    setLimitsMsr(limits(0x100, 0x200));
    EXPECT_EQ(call(POWER_SLOT_PPT_CTRL, true, 1).status, STATUS_SUCCESS);
    EXPECT_EQ(field(kApData, kSavingModeOffset), 1u);
    EXPECT_EQ(limitsMsr(), limits(0x100, 0x200));
}

TEST_F(PackagePowerItems, PowerSavingFlagComparesBothLimits)
{
    struct Case {
        const char *what;
        uint32_t pl1, pl2; // watts in force
        uint32_t pl1Override, pl2Override;
        uint32_t flag;
    } cases[] = {
        {"power saving, overrides set", 70, 70, 5, 6, 1},
        {"cTDP limits", 125, 253, 0, 0, 1},
        {"cTDP limits, PL1 overridden", 125, 253, 100, 0, 0},
        {"cTDP limits, PL2 overridden", 125, 253, 0, 200, 0},
        {"saving PL1, cTDP PL2", 70, 253, 0, 0, 1},
        {"other limits", 100, 100, 0, 0, 0},
        {"saving PL1 only", 70, 100, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        build({}, {}, [&] {
            setField(kSettings, kPl1OverrideOffset, 2, c.pl1Override);
            setField(kSettings, kPl2OverrideOffset, 2, c.pl2Override);
        });
        setLimitsMsr(limits(c.pl1 * 8, c.pl2 * 8, kEnables));
        ItemStatus status = call(POWER_SLOT_PPT_PS_FLAG, false);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(status.value, c.flag);
    }
}

TEST_F(PackagePowerItems, ItemsAreRegisteredWithTheirRanges)
{
    build();
    struct Case {
        PowerSlot slot;
        ItemId id;
        const char *name;
        uint32_t flags, base;
        int32_t step, count;
    } cases[] = {
        {POWER_SLOT_PPT_CTRL, 0x0B060080, "PPT Ctrl", 0x08000000, 0, 1, 2},
        {POWER_SLOT_PPT_LIMIT, 0x0B060081, "PPT Limit[W]", 0x08000000, 0, 1, 4096},
        {POWER_SLOT_PPT_VALUE, 0x0B060082, "PPT Value[W]", 0, 0xFF000000, 100, 40951},
        {POWER_SLOT_PPT_PS_FLAG, 0x0B060083, "PPT PS Flag", 0, 0, 1, 2},
    };
    for (const Case &c : cases) {
        ItemDescriptor d{};
        g_powerSlots[c.slot]->Describe(&d);
        EXPECT_EQ(d.id, c.id);
        EXPECT_STREQ(d.name, c.name);
        EXPECT_EQ(d.flags, c.flags) << c.name;
        EXPECT_EQ(d.base, c.base) << c.name;
        EXPECT_EQ(d.step, c.step) << c.name;
        EXPECT_EQ(d.count, c.count) << c.name;
    }
    // The internal fields are not registered; the four items are, in this order, closing the
    // chain.
    const std::vector<ItemId> registered = itemtest::registeredIds();
    ASSERT_GE(registered.size(), 5u);
    EXPECT_EQ(registered.front(), 0x0B0600A0u);
    EXPECT_EQ(std::vector<ItemId>(registered.end() - 4, registered.end()),
              (std::vector<ItemId>{0x0B060080, 0x0B060081, 0x0B060082, 0x0B060083}));
}

// The shipped boards whose processors the power-saving table tells apart, with the BIOS's
// power-saving mode set.
TEST_F(PackagePowerItems, ShippedProcessorsGetTheirPowerSavingValue)
{
    struct Case {
        const char *file;
        int32_t value;
    } cases[] = {{"default.json", 70}, {"locked-6p4e.json", 55}, {"gen3.json", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::ifstream in(std::string(ZL_SIM_PROFILE_DIR) + "/" + c.file);
        std::stringstream text;
        text << in.rdbuf();
        sim::boot(sim::Json::parse(text.str()), c.file);
        setField(kApData, kSavingModeOffset, 1, 1);
        ZlhubClear();
        uint32_t mark = ZlsimTraceCount();
        RunChain(kPowerChain);
        EXPECT_TRUE(traced(mark, "GetCtdpOptimizeValue:" + std::to_string(c.value) + "\r\n"));
        ItemDescriptor d{};
        g_powerSlots[POWER_SLOT_PPT_CTRL]->Describe(&d);
        EXPECT_EQ(d.flags & ITEM_FLAG_FIXED, c.value == 0 ? ITEM_FLAG_FIXED : 0u);
        EXPECT_EQ(field(kApData, kSavingModeOffset), c.value == 0 ? 0u : 1u);
        if (c.value != 0) {
            EXPECT_EQ(limitsMsr() & (kLimitFields | kEnables), limits(c.value * 8u, c.value * 8u, kEnables));
        }
    }
}

} // namespace
} // namespace packagepowertest
