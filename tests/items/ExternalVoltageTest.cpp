// The external voltage items over the simulated regulators and PCH pads: the core and graphics rails
// of the regulator at SMBus 0x20 in identifier and offset mode, the signed steps of the regulator at
// 0x10, the rails the pads switch, and the values outside an item's range that reach no regulator.
#include "RegisteredItems.h"
#include "SmbusItemsTestSupport.h"

#include "items/cpu/external_voltage.h"

namespace {

using namespace cputest;
using namespace smbustest;
using Rail = sim::VoltageRegulator::Rail;

constexpr uint8_t kVrm = 0x20;
constexpr uint8_t kRails = 0x10;

// Used as the Edit of buildOn. Where a case table picks the mode, a default-constructed Edit()
// stands for the other choice and leaves the profile in identifier mode.
void offsetMode(sim::Json &profile)
{
    useProfileFile(profile, "vrm-offset.json");
}

class ExternalVoltage : public SmbusItems {};

TEST_F(ExternalVoltage, IdentifierModeRangeAndReadsFromTheIdentifier)
{
    buildOn();
    // Both rails share one range in this mode: value v stands for 600 + 5 * v mV, so the 221
    // values run from 600 mV at 0 to 1700 mV at 220.
    for (CpuSlot slot : {CPU_SLOT_VRM_CORE_VOLTAGE, CPU_SLOT_VRM_GRAPHICS_VOLTAGE}) {
        ItemDescriptor d = describe(slot);
        EXPECT_EQ(d.base, 600u);
        EXPECT_EQ(d.step, 5);
        EXPECT_EQ(d.count, 221);
        EXPECT_EQ(d.defaultValue, 0);
        EXPECT_EQ(d.flags, ITEM_FLAG_CATALOGUE);
    }
    // The board's identifiers: 1.20 V and 1.10 V.
    EXPECT_EQ(get(CPU_SLOT_VRM_CORE_VOLTAGE).value, 120u);
    // 600 + 5 * 100 gives the 1100 mV of the graphics identifier.
    EXPECT_EQ(get(CPU_SLOT_VRM_GRAPHICS_VOLTAGE).value, 100u);
    // The register changes after the items are built, so the get below passes only if it reads the
    // regulator each time. The identifier is the item value plus 71: 111 - 71 = 40, which is 800
    // mV.
    setReg(kVrm, 0x14, 111);
    ItemStatus status = get(CPU_SLOT_VRM_CORE_VOLTAGE);
    EXPECT_EQ(status.value, 40u);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
}

TEST_F(ExternalVoltage, IdentifierModeWritesTheIdentifierAndCarriesOverflowIntoTheOffsets)
{
    // The identifier is one byte, so 0xFF is its ceiling: 255 - 71 = 184, or 1520 mV. Steps above
    // that go into the offset registers. Value 200 leaves 200 - 184 = 16 steps (0x10), and value
    // 220 leaves 36 (0x24). Core takes the offset in four registers, 0x07 to 0x0A, and graphics in
    // two, 0x2B and 0x2C.
    const struct {
        CpuSlot slot;
        Rail rail;
        uint32_t value;
        // Each entry reads device:register=value in hex, and the order counts. Mode 2 is first
        // written with its offset bit 0x20 clear, the offsets are loaded while it is off, then the
        // bit is set and the identifier goes last. Without overflow the bit stays clear and the
        // offset registers are not touched.
        std::vector<std::string> writes;
        int millivolts;
    } cases[] = {
        {CPU_SLOT_VRM_CORE_VOLTAGE, Rail::Core, 40, {"20:1D=50", "20:1E=00", "20:14=6F"}, 800},
        {CPU_SLOT_VRM_CORE_VOLTAGE,
         Rail::Core,
         200,
         {"20:1D=50", "20:1E=00", "20:07=10", "20:08=10", "20:09=10", "20:0A=10", "20:1E=20", "20:14=FF"},
         1600},
        {CPU_SLOT_VRM_CORE_VOLTAGE,
         Rail::Core,
         220,
         {"20:1D=50", "20:1E=00", "20:07=24", "20:08=24", "20:09=24", "20:0A=24", "20:1E=20", "20:14=FF"},
         1700},
        {CPU_SLOT_VRM_GRAPHICS_VOLTAGE, Rail::Graphics, 40, {"20:39=50", "20:3A=00", "20:32=6F"}, 800},
        {CPU_SLOT_VRM_GRAPHICS_VOLTAGE,
         Rail::Graphics,
         200,
         {"20:39=50", "20:3A=00", "20:2B=10", "20:2C=10", "20:3A=20", "20:32=FF"},
         1600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // A new board for each case, so that the expected writes start from the same register
        // contents and no offset is left over from the case before.
        buildOn();
        ItemStatus status = set(c.slot, c.value, OPERATION_APPLY);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(writes(), c.writes);
        EXPECT_EQ(regulator().voltageMillivolts(c.rail), c.millivolts);
        EXPECT_EQ(host().violations().size(), 0u);
    }
    // The read direction of the overflow, from registers planted before the items are built rather
    // than by a set: identifier 0xFF gives 184, the offset bit is on, and the 16 steps in 0x07
    // bring it to 200.
    buildOn(nullptr, [] {
        setReg(kVrm, 0x1D, 0x50);
        setReg(kVrm, 0x1E, 0x20);
        setReg(kVrm, 0x14, 0xFF);
        setReg(kVrm, 0x07, 16);
    });
    EXPECT_EQ(get(CPU_SLOT_VRM_CORE_VOLTAGE).value, 200u);
}

// The overflow counts while mode 2's offset bit is set now, not as it was when the plug-in loaded: a
// set that turns the bit on or off reads back as the voltage the rail gives.
TEST_F(ExternalVoltage, IdentifierModeReadsTheOffsetBitWithTheVoltage)
{
    // Each list crosses the point where the offset bit changes, at value 184. With the bit
    // remembered from load, 200 set on a board that began without it would read back as 184. In
    // the other direction, 40 leaves the planted 16 in the offset register, so a remembered bit
    // would give 56.
    const struct {
        CpuSlot slot;
        Rail rail;
        uint8_t mode2Register;
        bool offsetBitAtLoad;
        std::vector<uint32_t> values;
    } cases[] = {
        {CPU_SLOT_VRM_CORE_VOLTAGE, Rail::Core, 0x1E, false, {200, 40, 220}},
        {CPU_SLOT_VRM_CORE_VOLTAGE, Rail::Core, 0x1E, true, {40, 200, 100}},
        {CPU_SLOT_VRM_GRAPHICS_VOLTAGE, Rail::Graphics, 0x3A, false, {200, 40}},
        {CPU_SLOT_VRM_GRAPHICS_VOLTAGE, Rail::Graphics, 0x3A, true, {40, 210}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " offset bit at load " << c.offsetBitAtLoad);
        buildOn(nullptr, [&] {
            if (c.offsetBitAtLoad) {
                setReg(kVrm, c.mode2Register, 0x20);
                setReg(kVrm, c.slot == CPU_SLOT_VRM_CORE_VOLTAGE ? 0x07 : 0x2B, 16);
            }
        });
        for (uint32_t value : c.values) {
            SCOPED_TRACE(value);
            ASSERT_EQ(set(c.slot, value, OPERATION_APPLY).status, STATUS_SUCCESS);
            // The rail's own output is checked beside the read-back, so a set and a get that share
            // the same mistake cannot agree with each other and pass. Value 200 must give 1600 mV.
            EXPECT_EQ(regulator().voltageMillivolts(c.rail), 600 + 5 * int(value));
            ItemStatus status = get(c.slot);
            EXPECT_EQ(status.status, STATUS_SUCCESS);
            EXPECT_EQ(status.value, value);
        }
    }
}

// One transfer another master breaks. A set reads both mode registers before it writes anything: a
// read that fails leaves every register as it was (the power phase bits of 0x1D and 0x1E among them,
// here as "Extreme" put them), and a write that fails stops the set; either way the set fails.
TEST_F(ExternalVoltage, ASetWhoseTransferFailsStopsAndFails)
{
    // transfersBefore is how many transfers succeed before the broken one. A set makes them in
    // this order: read 0x1D, read 0x1E, write 0x1D, write 0x1E, then the offsets or the
    // identifier. With 4 let through, value 40 fails at 0x14. Value 200 and the offset case write
    // 0x07 as their fifth transfer, so 5 makes 0x08 the one that fails.
    const struct {
        const char *what;
        bool offset;
        uint32_t value;
        unsigned transfersBefore;
        std::vector<std::string> writes; // the writes that went through
    } cases[] = {
        {"identifier, read of 0x1D", false, 40, 0, {}},
        {"identifier, read of 0x1E", false, 40, 1, {}},
        {"identifier, write of 0x1D", false, 40, 2, {}},
        {"identifier, write of 0x1E", false, 40, 3, {"20:1D=70"}},
        {"identifier, write of 0x14", false, 40, 4, {"20:1D=70", "20:1E=10"}},
        {"identifier overflow, write of 0x08", false, 200, 5, {"20:1D=70", "20:1E=10", "20:07=10"}},
        {"offset, read of 0x1D", true, 130, 0, {}},
        {"offset, read of 0x1E", true, 130, 1, {}},
        {"offset, write of 0x08", true, 130, 5, {"20:1D=20", "20:1E=30", "20:07=03"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        buildOn(c.offset ? offsetMode : Edit(), [&] {
            // The bits beside the mode bits are what a set has to carry over. In identifier mode
            // 0x60 becomes 0x70, gaining only bit 0x10, and 0x1E keeps its 0x10. The offset
            // presets already hold the wanted mode, so they are written back unchanged.
            setReg(kVrm, 0x1D, c.offset ? 0x20 : 0x60);
            setReg(kVrm, 0x1E, c.offset ? 0x30 : 0x10);
        });
        // Taken after the presets and before the failure is armed, so it is the exact state a set
        // that fails on a read must leave behind.
        const auto before = device(kVrm).registers();
        device(kVrm).failOneTransfer(sim::SmbusDevice::Failure::BusCollision, c.transfersBefore);
        EXPECT_EQ(set(CPU_SLOT_VRM_CORE_VOLTAGE, c.value, OPERATION_APPLY).status, STATUS_FAILURE);
        EXPECT_EQ(writes(true), c.writes);
        if (c.writes.empty()) {
            EXPECT_EQ(device(kVrm).registers(), before);
        }
    }
}

// A get whose read fails answers failure, not a voltage made from a zero byte: the identifier, mode
// 2's offset bit and the overflow it adds.
TEST_F(ExternalVoltage, AGetWhoseReadFailsFails)
{
    // The get reads 0x14, then 0x1E, then 0x07, and the number selects which of them breaks. The
    // preset turns the offset bit on so that the third read is needed. The failure is used up by
    // the first get, which lets the second return 184 + 16 = 200.
    for (unsigned transfersBefore : {0u, 1u, 2u}) {
        SCOPED_TRACE(transfersBefore);
        buildOn(nullptr, [] {
            setReg(kVrm, 0x1E, 0x20);
            setReg(kVrm, 0x14, 0xFF);
            setReg(kVrm, 0x07, 16);
        });
        device(kVrm).failOneTransfer(sim::SmbusDevice::Failure::BusCollision, transfersBefore);
        EXPECT_EQ(get(CPU_SLOT_VRM_CORE_VOLTAGE).status, STATUS_FAILURE);
        EXPECT_EQ(get(CPU_SLOT_VRM_CORE_VOLTAGE).value, 200u) << "the next get reads again";
    }
}

TEST_F(ExternalVoltage, OffsetModeCodesAroundNoOffset)
{
    buildOn(offsetMode);
    ItemDescriptor d = describe(CPU_SLOT_VRM_CORE_VOLTAGE);
    // The base is negative, held as 24-bit two's complement: 0x1000000 - 0xFFFD85 = 635, so it
    // means -635 mV. At 5 mV a step, value 127 is no offset and the last value, 254, is +635 mV.
    EXPECT_EQ(d.base, 0x00FFFD85u);
    EXPECT_EQ(d.step, 5);
    EXPECT_EQ(d.count, 255);
    EXPECT_EQ(d.defaultValue, 127);

    // The code is value - 127 as a two's complement byte: 126 gives -1, or 0xFF, and 0 gives -127,
    // or 0x81. The rail moves 5 mV a step from its 1200 mV identifier, so value 0 ends at 1200 -
    // 635 = 565 mV.
    const struct {
        uint32_t value;
        uint8_t code;
        int millivolts;
    } cases[] = {{127, 0x00, 1200}, {126, 0xFF, 1195}, {0, 0x81, 565}, {254, 0x7F, 1835}, {130, 0x03, 1215}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // One board serves all the cases here, so the writes of the case before have to be dropped
        // first.
        host().clearTransactions();
        EXPECT_EQ(set(CPU_SLOT_VRM_CORE_VOLTAGE, c.value, OPERATION_APPLY).status, STATUS_SUCCESS);
        char code[8];
        std::snprintf(code, sizeof code, "%02X", c.code);
        const std::string v(code);
        EXPECT_EQ(writes(), (std::vector<std::string>{"20:1D=00", "20:1E=20", "20:07=" + v, "20:08=" + v,
                                                      "20:09=" + v, "20:0A=" + v}));
        EXPECT_EQ(regulator().voltageMillivolts(Rail::Core), c.millivolts);
        EXPECT_EQ(get(CPU_SLOT_VRM_CORE_VOLTAGE).value, c.value);
    }
    // 0x80 is -128, one step below the lowest value, and would come out as index -1. The get
    // answers 127, the index for no offset, instead of an index outside the range.
    setReg(kVrm, 0x07, 0x80);
    EXPECT_EQ(get(CPU_SLOT_VRM_CORE_VOLTAGE).value, 127u);

    host().clearTransactions();
    set(CPU_SLOT_VRM_GRAPHICS_VOLTAGE, 126, OPERATION_APPLY);
    // Graphics uses the same code in its own two registers: one step down from 1100 mV is 1095 mV.
    EXPECT_EQ(writes(), (std::vector<std::string>{"20:39=00", "20:3A=20", "20:2B=FF", "20:2C=FF"}));
    EXPECT_EQ(regulator().voltageMillivolts(Rail::Graphics), 1095);
}

// Nothing is persisted, and a value past the range would wrap into another voltage: neither
// reaches the regulator.
TEST_F(ExternalVoltage, StoreAloneAndValuesPastTheRangeSendNothing)
{
    // In offset mode 255 - 127 = 128 would become the byte 0x80, which is -128 steps, and 383 -
    // 127 = 256 would be cut to 0x00, no offset at all. The regulator would accept either byte, so
    // the range check has to come before any transfer. Cases that also ask for a store must leave
    // the settings alone too.
    const struct {
        bool offset;
        CpuSlot slot;
        uint32_t value;
        uint32_t operation;
        int32_t status;
    } cases[] = {
        {false, CPU_SLOT_VRM_CORE_VOLTAGE, 40, OPERATION_STORE, STATUS_SUCCESS},
        {true, CPU_SLOT_VRM_CORE_VOLTAGE, 40, OPERATION_STORE, STATUS_SUCCESS},
        {false, CPU_SLOT_VRM_CORE_VOLTAGE, 221, OPERATION_APPLY, STATUS_FAILURE},
        {false, CPU_SLOT_VRM_GRAPHICS_VOLTAGE, 300, OPERATION_APPLY, STATUS_FAILURE},
        {false, CPU_SLOT_VRM_CORE_VOLTAGE, 0xFFFFFFFF, OPERATION_APPLY, STATUS_FAILURE},
        {true, CPU_SLOT_VRM_CORE_VOLTAGE, 255, OPERATION_APPLY, STATUS_FAILURE},
        {true, CPU_SLOT_VRM_GRAPHICS_VOLTAGE, 383, OPERATION_APPLY, STATUS_FAILURE},
        {false, CPU_SLOT_MEMORY_CONTROLLER_VOLTAGE, 101, OPERATION_STORE | OPERATION_APPLY, STATUS_FAILURE},
        {false, CPU_SLOT_CPU_INPUT_VOLTAGE, 61, OPERATION_APPLY, STATUS_FAILURE},
        {false, CPU_SLOT_PLL_TERMINATION_VOLTAGE, 200, OPERATION_STORE | OPERATION_APPLY, STATUS_FAILURE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.slot) + " " + std::to_string(c.value));
        buildOn(c.offset ? offsetMode : Edit());
        EXPECT_EQ(set(c.slot, c.value, c.operation).status, c.status);
        EXPECT_TRUE(host().transactions().empty());
        // Checked apart from the SMBus because a store goes through the BIOS mailbox: a refused
        // value must not be saved for later either.
        EXPECT_TRUE(variableMailbox().requests().empty()) << "no settings field written";
    }
    // The last value of each range still goes through.
    buildOn();
    // The top value is 100 - 11 = 89 steps up, sent as 0x59.
    EXPECT_EQ(set(CPU_SLOT_MEMORY_CONTROLLER_VOLTAGE, 100, OPERATION_APPLY).status, STATUS_SUCCESS);
    EXPECT_EQ(writes(), std::vector<std::string>{"10:03=59"});
}

TEST_F(ExternalVoltage, GraphicsRailIsInternalWithoutTheProcessorsGraphics)
{
    buildOn([](sim::Json &profile) { useProfileFile(profile, "no-igd.json"); });
    // The slot can still be described without processor graphics, but its descriptor carries
    // ITEM_INTERNAL and its id is absent from the registered items. The core rail is the control:
    // it must stay registered.
    EXPECT_NE(describe(CPU_SLOT_VRM_GRAPHICS_VOLTAGE).flags & ITEM_INTERNAL, 0u);
    EXPECT_EQ(describe(CPU_SLOT_VRM_CORE_VOLTAGE).flags & ITEM_INTERNAL, 0u);
    const std::vector<ItemId> registered = itemtest::registeredIds();
    EXPECT_EQ(std::count(registered.begin(), registered.end(), VRM_GRAPHICS_VOLTAGE_ITEM), 0);
    EXPECT_EQ(std::count(registered.begin(), registered.end(), VRM_CORE_VOLTAGE_ITEM), 1);
}

TEST_F(ExternalVoltage, MiscStepsAroundTheZeroIndex)
{
    // These codes are sign and magnitude, unlike the two's complement offsets of the other
    // regulator: bit 7 marks a step down and the low bits count the steps. The memory controller's
    // zero index is 11, so 8 gives -3, or 0x83, and 15 gives +4, or 0x04. The CPU input counts
    // from 30 (60 gives 0x1E) and PLL termination from 25 (20 gives 0x85).
    const struct {
        CpuSlot slot;
        uint8_t reg;
        uint32_t value;
        uint8_t code;
    } cases[] = {
        {CPU_SLOT_MEMORY_CONTROLLER_VOLTAGE, 0x03, 8, 0x83},
        {CPU_SLOT_MEMORY_CONTROLLER_VOLTAGE, 0x03, 15, 0x04},
        {CPU_SLOT_MEMORY_CONTROLLER_VOLTAGE, 0x03, 11, 0x00},
        {CPU_SLOT_MEMORY_CONTROLLER_VOLTAGE, 0x03, 0, 0x8B},
        {CPU_SLOT_CPU_INPUT_VOLTAGE, 0x01, 60, 0x1E},
        {CPU_SLOT_PLL_TERMINATION_VOLTAGE, 0x02, 20, 0x85},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        buildOn();
        EXPECT_EQ(set(c.slot, c.value, OPERATION_APPLY).status, STATUS_SUCCESS);
        char text[16];
        std::snprintf(text, sizeof text, "10:%02X=%02X", c.reg, c.code);
        EXPECT_EQ(writes(), std::vector<std::string>{text});
        EXPECT_EQ(get(c.slot).value, c.value);
    }
    // The regulator's output for 0x83: three 10 mV steps below 1.116 V.
    buildOn();
    set(CPU_SLOT_MEMORY_CONTROLLER_VOLTAGE, 8, OPERATION_APPLY);
    const auto &rails = board().component<sim::RailRegulator>(sim::RailRegulator::kComponentName);
    EXPECT_EQ(rails.voltageMillivolts(sim::RailRegulator::kOutputs[2]), 1086);
    // The default is the zero index, the value whose code is 0x00.
    EXPECT_EQ(describe(CPU_SLOT_MEMORY_CONTROLLER_VOLTAGE).defaultValue, 11);

    // Storing keeps value + 1 in the settings field, and reads still go to the regulator.
    EXPECT_EQ(set(CPU_SLOT_MEMORY_CONTROLLER_VOLTAGE, 15, OPERATION_STORE).status, STATUS_SUCCESS);
    // 15 + 1 = 16. With the added one, a stored value of 0 is kept as 1 and differs from a field
    // holding 0.
    EXPECT_EQ(ocmrField(402, 2), 16u);
    EXPECT_EQ(reg(kRails, 0x03), 0x83) << "store alone sends nothing";
    EXPECT_EQ(get(CPU_SLOT_MEMORY_CONTROLLER_VOLTAGE).value, 8u);

    const std::vector<std::string> traces = tracesSince(firstTrace);
    // The trace shows the register code in hex, here 0x83 for value 8, and not the item's value.
    EXPECT_NE(std::find(traces.begin(), traces.end(), "C_MISC_VOLTAGE::SetItem nVolIndex = 83\r\n"),
              traces.end());
}

TEST_F(ExternalVoltage, RailPadDrivenHighForOddValuesAndReleasedForEven)
{
    const sim::PadRails::Rail &smallRail = sim::PadRails::kRails[0];
    buildOn();
    auto &gpio = board().component<sim::PchGpio>(sim::PchGpio::kComponentName);
    const auto &rails = board().component<sim::PadRails>(sim::PadRails::kComponentName);
    EXPECT_EQ(get(CPU_SLOT_CPU_SMALL_RAIL).value, 0u);

    // Only the lowest bit of the value counts: 3 is accepted but reads back as 1, and 2 reads back
    // as 0. The order alternates, so each set has to change the pad from the state the one before
    // left.
    const struct {
        uint32_t value;
        bool higher;
    } cases[] = {{1, true}, {2, false}, {3, true}, {0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(set(CPU_SLOT_CPU_SMALL_RAIL, c.value, OPERATION_APPLY).status, STATUS_SUCCESS);
        EXPECT_EQ(get(CPU_SLOT_CPU_SMALL_RAIL).value, c.higher ? 1u : 0u);
        EXPECT_EQ(rails.voltageMillivolts(smallRail), c.higher ? 1900 : 1800);
        if (!c.higher) {
            // The lower voltage comes from letting go of the pad, not from driving it low: the
            // output buffer must be off and the input on.
            EXPECT_TRUE(gpio.inputEnabled(smallRail.pad) && !gpio.outputEnabled(smallRail.pad)) << "released";
        }
    }
    // Each item drives its own pad, and storing keeps value + 1.
    const struct {
        CpuSlot slot;
        uint32_t pad;
        uint32_t offset;
    } pads[] = {{CPU_SLOT_PCH_CORE_VOLTAGE, 0x08000013, 521},
                {CPU_SLOT_PCH_PRIMARY_1V05, 0x08000015, 519},
                {CPU_SLOT_PCH_PRIMARY_1V8, 0x08110015, 523}};
    // A single request both stores and applies, so the pad has to go high and the settings field
    // has to hold 1 + 1 = 2.
    for (const auto &p : pads) {
        SCOPED_TRACE(p.pad);
        set(p.slot, 1, OPERATION_STORE | OPERATION_APPLY);
        EXPECT_TRUE(gpio.outputEnabled(p.pad) && gpio.outputLevel(p.pad));
        EXPECT_EQ(ocmrField(p.offset, 2), 2u);
    }
}

} // namespace
