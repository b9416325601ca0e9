// The DRAM PMIC items over the simulated modules: the read-modify-writes of each field, the module
// choice by "pmic select" with the presence scan, the presence report, and the values and data
// areas the items refuse.
#include "SmbusItemsTestSupport.h"

#include "items/cpu/dram_pmic.h"

namespace {

using namespace cputest;
using namespace smbustest;

// Module positions 0 to 3 answer at 0x48 plus the position; the default board has modules at
// positions 1 and 3.
constexpr uint8_t kPosition1 = 0x49;
constexpr uint8_t kPosition3 = 0x4B;

class DramPmic : public SmbusItems {
  protected:
    // "does pmic exist" with a data area of `size` bytes (plus room), filled with 0xAB.
    ItemStatus exists(uint32_t dataSize, std::vector<uint8_t> &area, bool noArea = false)
    {
        // The area is eight bytes whatever size the request claims, and it is refilled on each
        // call, so a test can see which bytes the item touched.
        area.assign(8, 0xAB);
        // The odd starting value makes it visible when the item leaves the value unanswered.
        ItemStatus status = request(0xDEAD);
        status.dataSize = dataSize;
        status.data = noArea ? nullptr : area.data();
        item(CPU_SLOT_PMIC_EXISTS).GetItem(&status);
        return status;
    }
};

// A value is an index: the setting is base plus step times value, so VDD value 60 stands for 800 +
// 5 * 60 = 1100 mV. The count follows from the width of the register field, 128 for seven bits and
// 4 for two.
TEST_F(DramPmic, DescriptorsAfterConstruction)
{
    const struct {
        CpuSlot slot;
        uint32_t base;
        int32_t step;
        int32_t count;
    } cases[] = {
        {CPU_SLOT_PMIC_VLDO, 1700, 100, 4},
        {CPU_SLOT_PMIC_VDDIO, 900, 100, 4},
        {CPU_SLOT_PMIC_VDD, 800, 5, 128},
        {CPU_SLOT_PMIC_VDDQ, 800, 5, 128},
        {CPU_SLOT_PMIC_VPP, 1500, 5, 128},
        {CPU_SLOT_PMIC_VDD_FREQUENCY, 750, 250, 4},
        {CPU_SLOT_PMIC_VDDQ_FREQUENCY, 750, 250, 4},
        {CPU_SLOT_PMIC_VPP_FREQUENCY, 750, 250, 4},
        {CPU_SLOT_PMIC_CURRENT_CAPABILITY, 125, 125, 63},
    };
    buildOn();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.slot);
        ItemDescriptor d = describe(c.slot);
        EXPECT_EQ(d.base, c.base);
        EXPECT_EQ(d.step, c.step);
        EXPECT_EQ(d.count, c.count);
        EXPECT_EQ(d.flags, ITEM_FLAG_CATALOGUE);
    }
    EXPECT_EQ(describe(CPU_SLOT_PMIC_SELECT).flags, ITEM_FLAG_FIXED);

    // Settings byte 414 = 2 makes the VDD and VDDQ step 10, for the life of the process.
    buildOn(nullptr, [] { setByte(kSettings, 414, 2); });
    // These checks come after the table above because the wider step stays once set; the table has
    // to see the step of 5 first.
    EXPECT_EQ(describe(CPU_SLOT_PMIC_VDD).step, 10);
    EXPECT_EQ(describe(CPU_SLOT_PMIC_VDDQ).step, 10);
    EXPECT_EQ(describe(CPU_SLOT_PMIC_VPP).step, 5);
}

// The expected byte is the old one with only the item's field replaced. For VDD the field is bits
// 7 to 1: 40 shifted left by one is 0x50, and bit 0 of the old 0x81 makes it 0x51. VLDO takes bits
// 7 and 6 of 0x2B and VDDIO bits 2 and 1, so 0xFF with VDDIO 0 becomes 0xF9.
TEST_F(DramPmic, ReadModifyWritesKeepTheNeighbouringBits)
{
    const struct {
        const char *what;
        CpuSlot slot;
        uint8_t reg;
        uint8_t before;
        uint32_t value;
        uint8_t after;
    } cases[] = {
        {"VDD keeps bit 0", CPU_SLOT_PMIC_VDD, 0x21, 0x81, 40, 0x51},
        {"VDDQ", CPU_SLOT_PMIC_VDDQ, 0x25, 0x00, 127, 0xFE},
        {"VPP", CPU_SLOT_PMIC_VPP, 0x27, 0xFF, 0, 0x01},
        {"VLDO leaves VDDIO", CPU_SLOT_PMIC_VLDO, 0x2B, 0x42, 3, 0xC2},
        {"VDDIO leaves VLDO", CPU_SLOT_PMIC_VDDIO, 0x2B, 0xC0, 2, 0xC4},
        {"VDDIO keeps the other bits", CPU_SLOT_PMIC_VDDIO, 0x2B, 0xFF, 0, 0xF9},
        {"VDD frequency", CPU_SLOT_PMIC_VDD_FREQUENCY, 0x29, 0x10, 3, 0x30},
        {"VDDQ frequency leaves VPP's", CPU_SLOT_PMIC_VDDQ_FREQUENCY, 0x2A, 0x11, 2, 0x21},
        {"VPP frequency leaves VDDQ's", CPU_SLOT_PMIC_VPP_FREQUENCY, 0x2A, 0x11, 3, 0x13},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Only position 1 is prepared, so the test selects that module; with all modules selected
        // the write would reach position 3 as well.
        buildOn(nullptr, [&] { setReg(kPosition1, c.reg, c.before); });
        set(CPU_SLOT_PMIC_SELECT, 1, OPERATION_APPLY);
        EXPECT_EQ(set(c.slot, c.value, 0).status, STATUS_SUCCESS) << "acts whatever the operation";
        // Comparing the whole byte catches a change to a neighbouring field, which reading the
        // item back would not show.
        EXPECT_EQ(reg(kPosition1, c.reg), c.after);
        EXPECT_EQ(get(c.slot).value, c.value);
    }
}

// The field is bits 7 to 2 and holds value + 1, so 7 is stored as 8, or 0x20 once shifted. The low
// two bits of each register differ here (3, 1 and 2) and must survive, which gives 0x23, 0x21 and
// 0x22.
TEST_F(DramPmic, CurrentCapabilityHoldsValuePlusOneInThreeRegisters)
{
    buildOn(nullptr, [] {
        setReg(kPosition1, 0x1C, 0x03);
        setReg(kPosition1, 0x1E, 0x01);
        setReg(kPosition1, 0x1F, 0x42);
    });
    set(CPU_SLOT_PMIC_SELECT, 1, OPERATION_APPLY);
    // A field of 0 has no value below it, so it reads as 0 and not as minus one. Register 0x1F
    // holds a field of 16 at this point, which would read as 15, so the answer does not come from
    // there.
    EXPECT_EQ(get(CPU_SLOT_PMIC_CURRENT_CAPABILITY).value, 0u) << "a field of 0";
    host().clearTransactions();
    EXPECT_EQ(set(CPU_SLOT_PMIC_CURRENT_CAPABILITY, 7, OPERATION_APPLY).status, STATUS_SUCCESS);
    EXPECT_EQ(writes(), (std::vector<std::string>{"49:1C=23", "49:1E=21", "49:1F=22"}));
    EXPECT_EQ(get(CPU_SLOT_PMIC_CURRENT_CAPABILITY).value, 7u);
    const auto &pmic = board().component<sim::Ddr5Pmic>(sim::Ddr5Pmic::componentName(1));
    // The model decodes 0x22 as 8, and 8 steps of 125 equal the descriptor's 125 + 7 * 125 = 1000.
    EXPECT_EQ(pmic.currentCapability(0x1F), 8u);
}

TEST_F(DramPmic, AllModulesWritesEveryPresentOneAndReadsTheFirst)
{
    buildOn(nullptr, [] { setReg(kPosition3, 0x21, 0x11); });
    EXPECT_EQ(get(CPU_SLOT_PMIC_SELECT).value, PMIC_SELECT_ALL);
    EXPECT_EQ(get(CPU_SLOT_PMIC_VDD).value, 60u) << "position 1's 0x78, not position 3's";
    host().clearTransactions();
    EXPECT_EQ(set(CPU_SLOT_PMIC_VDD, 40, OPERATION_APPLY).status, STATUS_SUCCESS);
    EXPECT_EQ(writes(), (std::vector<std::string>{"49:21=50", "4B:21=51"}));
    for (unsigned position : {1u, 3u})
        EXPECT_EQ(board().component<sim::Ddr5Pmic>(sim::Ddr5Pmic::componentName(position)).vddMillivolts(),
                  1000);

    // A single module by its position.
    set(CPU_SLOT_PMIC_SELECT, 3, 0);
    host().clearTransactions();
    set(CPU_SLOT_PMIC_VPP, 10, OPERATION_APPLY);
    EXPECT_EQ(writes(), std::vector<std::string>{"4B:27=14"});
    EXPECT_EQ(get(CPU_SLOT_PMIC_VPP).value, 10u);

    // No module at all: nothing written, so the set fails; the read goes past the last position and
    // finds nothing.
    buildOn([](sim::Json &profile) { useProfileFile(profile, "no-modules.json"); });
    EXPECT_EQ(set(CPU_SLOT_PMIC_VDD, 40, OPERATION_APPLY).status, STATUS_FAILURE);
    EXPECT_TRUE(writes().empty());
    ItemStatus status = get(CPU_SLOT_PMIC_VDD);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(status.value, 0u);
    ASSERT_FALSE(host().transactions().empty());
    EXPECT_EQ(host().transactions().back().transfer.address, 0x4C);
}

// One transfer another master breaks. Every register a set changes is read, on every module it goes
// to, before any is written: a read that fails leaves all of them as they were (0x2B of the module at
// 0x49 keeps its 0x42, the SPD hub's VDDIO its 1.0 V) and a write that fails stops the set; either
// way the set fails.
TEST_F(DramPmic, ASetWhoseTransferFailsStopsAndFails)
{
    const struct {
        const char *what;
        CpuSlot slot;
        uint32_t selection;
        uint8_t failingModule;
        unsigned transfersBefore;        // the transfers to that module before the failing one
        std::vector<std::string> writes; // the writes that went through
    } cases[] = {
        {"VLDO, read of 0x2B", CPU_SLOT_PMIC_VLDO, 1, kPosition1, 0, {}},
        {"VLDO, write of 0x2B", CPU_SLOT_PMIC_VLDO, 1, kPosition1, 1, {}},
        {"VDDIO on all, read of the second module", CPU_SLOT_PMIC_VDDIO, PMIC_SELECT_ALL, kPosition3, 1, {}},
        {"VDD on all, write of the first module", CPU_SLOT_PMIC_VDD, PMIC_SELECT_ALL, kPosition1, 2, {}},
        {"VDD on all, write of the second module",
         CPU_SLOT_PMIC_VDD,
         PMIC_SELECT_ALL,
         kPosition3,
         2,
         {"49:21=50"}},
        {"current capability, read of 0x1F", CPU_SLOT_PMIC_CURRENT_CAPABILITY, 3, kPosition3, 2, {}},
        {"current capability, write of 0x1E",
         CPU_SLOT_PMIC_CURRENT_CAPABILITY,
         3,
         kPosition3,
         4,
         {"4B:1C=20"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        buildOn();
        set(CPU_SLOT_PMIC_SELECT, c.selection, 0);
        const auto first = device(kPosition1).registers();
        const auto second = device(kPosition3).registers();
        device(c.failingModule).failOneTransfer(sim::SmbusDevice::Failure::BusCollision, c.transfersBefore);
        const uint32_t value = c.slot == CPU_SLOT_PMIC_VDD ? 40 : c.slot == CPU_SLOT_PMIC_VLDO ? 2 : 7;
        EXPECT_EQ(set(c.slot, value, OPERATION_APPLY).status, STATUS_FAILURE);
        EXPECT_EQ(writes(true), c.writes);
        if (c.writes.empty()) {
            EXPECT_EQ(device(kPosition1).registers(), first);
            EXPECT_EQ(device(kPosition3).registers(), second);
        }
    }
}

// A module is present when it answers on the bus, whatever its presence register holds: the VDD
// switching frequency lives there, and 750 kHz (an allowed value) leaves it 0. Neither that set nor
// a load that finds it so hides a module.
TEST_F(DramPmic, TheLowestSwitchingFrequencyHidesNoModule)
{
    auto expectBothModules = [&] {
        std::vector<uint8_t> area;
        EXPECT_EQ(exists(4, area).status, STATUS_SUCCESS);
        EXPECT_EQ(std::vector<uint8_t>(area.begin(), area.begin() + 4), (std::vector<uint8_t>{0, 1, 0, 1}));
        EXPECT_EQ(get(CPU_SLOT_PMIC_VDD_FREQUENCY).value, 0u) << "750 kHz, read from position 1";
        host().clearTransactions();
        EXPECT_EQ(set(CPU_SLOT_PMIC_VDD, 40, OPERATION_APPLY).status, STATUS_SUCCESS);
        EXPECT_EQ(writes(), (std::vector<std::string>{"49:21=50", "4B:21=50"}));
    };
    buildOn();
    EXPECT_EQ(set(CPU_SLOT_PMIC_VDD_FREQUENCY, 0, OPERATION_APPLY).status, STATUS_SUCCESS);
    EXPECT_EQ(reg(kPosition1, 0x29), 0x00);
    EXPECT_EQ(reg(kPosition3, 0x29), 0x00);
    expectBothModules();

    buildOn(nullptr, [] {
        setReg(kPosition1, 0x29, 0x00);
        setReg(kPosition3, 0x29, 0x00);
    });
    expectBothModules();
}

// A module that has answered stays present: a transfer another master breaks where the scan would
// have looked for it does not make a set to all modules pass it by and answer success.
TEST_F(DramPmic, AModuleThatAnsweredIsNotPassedByOnABrokenTransfer)
{
    buildOn();
    EXPECT_EQ(get(CPU_SLOT_PMIC_VDD).value, 60u) << "the scan finds position 1";
    device(kPosition1).failOneTransfer(sim::SmbusDevice::Failure::BusCollision, 0);
    host().clearTransactions();
    EXPECT_EQ(set(CPU_SLOT_PMIC_VDD, 40, OPERATION_APPLY).status, STATUS_FAILURE);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(set(CPU_SLOT_PMIC_VDD, 40, OPERATION_APPLY).status, STATUS_SUCCESS);
    EXPECT_EQ(reg(kPosition1, 0x21), 0x50);
    EXPECT_EQ(reg(kPosition3, 0x21), 0x50);
}

TEST_F(DramPmic, PresenceReportWritesFourBytesIntoAnAreaThatHoldsThem)
{
    const struct {
        const char *profile;
        std::vector<uint8_t> present;
    } boards[] = {
        {"default.json", {0, 1, 0, 1}},
        {"four-modules.json", {1, 1, 1, 1}},
        {"no-modules.json", {0, 0, 0, 0}},
    };
    for (const auto &b : boards) {
        SCOPED_TRACE(b.profile);
        buildOn([&](sim::Json &profile) { useProfileFile(profile, b.profile); });
        std::vector<uint8_t> area;
        for (uint32_t size : {0u, 4u, 8u}) {
            ItemStatus status = exists(size, area);
            EXPECT_EQ(status.status, STATUS_SUCCESS);
            EXPECT_EQ(status.value, PMIC_SELECT_ALL);
            // The bytes are indexed by position, one flag for each, and are not a packed list of
            // the modules found.
            EXPECT_EQ(std::vector<uint8_t>(area.begin(), area.begin() + 4), b.present);
            EXPECT_EQ(area[4], 0xAB) << "four bytes only";
            // The item leaves the size as the host gave it and does not report the number of bytes
            // written there.
            EXPECT_EQ(status.dataSize, size);
        }
    }
    // Modules at positions 0 and 2; the selection of "does pmic exist" is its own.
    buildOn([](sim::Json &profile) {
        useProfileFile(profile, "four-modules.json");
        auto &devices = profile["smbus"]["devices"];
        // The iterator moves on only when nothing was erased, since erase already returns the next
        // element; advancing in both cases would skip a device.
        for (auto it = devices.begin(); it != devices.end();) {
            if ((*it)["address"] == "0x49" || (*it)["address"] == "0x4B")
                it = devices.erase(it);
            else
                ++it;
        }
    });
    std::vector<uint8_t> area;
    exists(4, area);
    EXPECT_EQ(std::vector<uint8_t>(area.begin(), area.begin() + 4), (std::vector<uint8_t>{1, 0, 1, 0}));
    set(CPU_SLOT_PMIC_EXISTS, 2, 0);
    // The report carries the selection stored through this same item, 2 here, and storing it
    // leaves "pmic select" at all modules.
    EXPECT_EQ(exists(4, area).value, 2u);
    EXPECT_EQ(get(CPU_SLOT_PMIC_SELECT).value, PMIC_SELECT_ALL);
}

TEST_F(DramPmic, RefusedValuesAndAreasSendNothing)
{
    buildOn();
    // Values past a field's range, which its mask would turn into another setting.
    const struct {
        CpuSlot slot;
        uint32_t value;
    } values[] = {
        {CPU_SLOT_PMIC_VDD, 128},         {CPU_SLOT_PMIC_VDD, 200},
        {CPU_SLOT_PMIC_VDDQ, 0xFFFFFFFF}, {CPU_SLOT_PMIC_VPP, 200},
        {CPU_SLOT_PMIC_VLDO, 4},          {CPU_SLOT_PMIC_VDDIO, 5},
        {CPU_SLOT_PMIC_VDD_FREQUENCY, 4}, {CPU_SLOT_PMIC_VDDQ_FREQUENCY, 7},
        {CPU_SLOT_PMIC_VPP_FREQUENCY, 4}, {CPU_SLOT_PMIC_CURRENT_CAPABILITY, 63},
    };
    // Each value is at or past its item's count. A seven-bit mask would turn VDD 200 into 72, and
    // capability 63 would need a field of 64, which six bits cannot hold.
    for (const auto &v : values) {
        SCOPED_TRACE(std::to_string(v.slot) + " " + std::to_string(v.value));
        host().clearTransactions();
        EXPECT_EQ(set(v.slot, v.value, OPERATION_APPLY).status, STATUS_FAILURE);
        // Not even a read goes out, so the range check has to come before the read-modify-write
        // starts.
        EXPECT_TRUE(host().transactions().empty());
    }
    EXPECT_EQ(reg(kPosition1, 0x21), 0x78);
    EXPECT_EQ(reg(kPosition3, 0x21), 0x78);

    // A selection that names no module position: past the four, 8 the SPD hub at 0x50, 216 the
    // core regulator at 0x20. A position without a module is still a position.
    for (uint32_t selection : {4u, 8u, 216u, 254u}) {
        // Added to 0x48, a selection of 216 gives 0x120, whose low byte is 0x20, so an unchecked
        // sum could reach a device that is no module.
        SCOPED_TRACE(selection);
        set(CPU_SLOT_PMIC_SELECT, selection, 0);
        host().clearTransactions();
        EXPECT_EQ(set(CPU_SLOT_PMIC_VDD, 40, OPERATION_APPLY).status, STATUS_FAILURE);
        EXPECT_EQ(set(CPU_SLOT_PMIC_CURRENT_CAPABILITY, 7, OPERATION_APPLY).status, STATUS_FAILURE);
        EXPECT_TRUE(host().transactions().empty());
    }
    set(CPU_SLOT_PMIC_SELECT, 3, 0);
    // A valid selection works again straight away, so the refusals above leave no lasting state
    // behind.
    EXPECT_EQ(set(CPU_SLOT_PMIC_VDD, 40, OPERATION_APPLY).status, STATUS_SUCCESS);
    EXPECT_EQ(reg(kPosition3, 0x21), 0x50);
    set(CPU_SLOT_PMIC_SELECT, PMIC_SELECT_ALL, 0);

    // A presence report into an area its host says is smaller than four bytes, or none at all.
    std::vector<uint8_t> area;
    for (uint32_t size : {1u, 2u, 3u}) {
        SCOPED_TRACE(size);
        host().clearTransactions();
        ItemStatus status = exists(size, area);
        EXPECT_EQ(status.status, STATUS_DATA_TOO_SMALL);
        // All eight bytes are compared, because a partial report into a short area would be wrong
        // too.
        EXPECT_EQ(area, std::vector<uint8_t>(8, 0xAB));
        EXPECT_TRUE(host().transactions().empty());
    }
    // Without an area the call still succeeds and reports the selection; just the presence bytes
    // are left out.
    ItemStatus status = exists(4, area, true);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(status.value, PMIC_SELECT_ALL);
    EXPECT_EQ(area, std::vector<uint8_t>(8, 0xAB));
}

} // namespace
