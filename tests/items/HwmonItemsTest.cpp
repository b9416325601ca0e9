// The hardware monitor group over the simulated board: the conversions from
// the monitor's bytes, the descriptors the BIOS settings adjust when the
// items are built, the readings against the board model, the global lock
// around every read, and a board without the Super I/O chip.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "EditedBoard.h"
#include "framework/items.h"
#include "items/hwmon/hwmon_chain.h"
#include "items/hwmon/hwmon_items.h"
#include "sim/core/Board.h"
#include "sim/core/DefaultProfile.h"
#include "sim/devices/SuperIo.h"
#include "sim/firmware/GlobalLockFirmware.h"
#include "sim/firmware/Guid.h"
#include "sim/firmware/VariableStore.h"
#include "sim/standins/BoardInstance.h"
#include "zlsim/hub_registry.h"

namespace hwmontest {

using sim::SuperIo;

sim::Board &board()
{
    // The qualified name is needed: a plain board() here would find this function itself and
    // recurse without end.
    return sim::board();
}
// Looks the chip up by its component name on each call, so a test that boots another board works
// on that board's chip.
SuperIo &chip()
{
    return board().component<SuperIo>(SuperIo::kComponentName);
}

// The store finds a variable by name and GUID together. This GUID goes with the fan setup and
// device status variables, the next one with CpuTempMaxLimit.
const sim::Guid kSetupGuid = *sim::Guid::parse("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");
const sim::Guid kCpuLimitGuid = *sim::Guid::parse("4034591C-48EA-4CDC-864F-E7CB61CFD0F2");

// Overwrites one byte of a BIOS variable in the simulated store. The items take these settings
// when they are built, so a test must call this from the onBoard step of build(), not after it.
void setByte(const char *name, const sim::Guid &guid, uint32_t offset, uint8_t value)
{
    sim::UefiVariable *v =
        board().component<sim::VariableStore>(sim::VariableStore::kComponentName).find(name, guid);
    // A missing variable or a refused write throws, which gtest reports as a failure. Otherwise
    // the test would go on with the default board's byte and compare against the wrong setting.
    if (v == nullptr || !v->writeField(offset, 1, value))
        throw std::runtime_error(std::string("no byte ") + std::to_string(offset) + " in " + name);
}

ItemStatus get(C_ITEM &item)
{
    // The seed values show whether the item answered at all: an item that returns without writing
    // leaves STATUS_NOT_ANSWERED and 0xDEAD in place, and the global lock test checks for both.
    ItemStatus status{.status = STATUS_NOT_ANSWERED, .value = 0xDEAD};
    item.GetItem(&status);
    return status;
}

// Each test edits the default board, then builds the hardware monitor group on it.
class HwmonItems : public testing::Test {
  protected:
    using Edit = itemtest::Edit;

    // Boots a board from the edited profile, lets onBoard change it, then builds the items on it.
    // The chain must run last of these, because building the items is what applies the BIOS
    // settings to their descriptors. Tests call this repeatedly, once for each setting they try.
    void build(const Edit &edit = nullptr, const std::function<void()> &onBoard = nullptr)
    {
        itemtest::bootEdited(edit, onBoard);
        // The registry is emptied before the chain runs again, so that a second build() in the
        // same test starts without the entries of the first.
        ZlhubClear();
        RunChain(kHwmonChain);
        // Drops the accesses made by booting and building, so that the log holds only what the
        // test itself causes.
        board().accessLog().clear();
    }

    // The slots are filled by the chain, so this is valid only after build(). Ask again after each
    // build() rather than keeping the reference.
    static C_ITEM &item(HwmonSlot slot) { return *g_hwmonSlots[slot]; }
    static ItemStatus read(HwmonSlot slot) { return get(item(slot)); }
    static ItemDescriptor describe(HwmonSlot slot)
    {
        // Starts from a zeroed descriptor, so a field that Describe leaves alone compares as 0 and
        // not as stack garbage.
        ItemDescriptor d{};
        item(slot).Describe(&d);
        return d;
    }
};

// ---------------------------------------------------------------------------
// The conversions, with the monitor's bytes the board's documents give.

TEST(HwmonConversions, TemperatureBytes)
{
    // The byte is a signed number of degrees, given in tenths: 0x2D is 45 and gives 450, 0xF6 is
    // -10 and gives -100. The bytes 0xC1 to 0xC7 are fault codes and give -3000; their neighbours
    // 0xC0 (-64) and 0xC8 (-56) are ordinary temperatures, so both edges of the range are tried.
    const struct {
        uint8_t raw;
        int32_t tenths;
    } cases[] = {{0x2D, 450},   {0xF6, -100}, {0xC0, -640}, {0xC1, -3000}, {0xC5, -3000},
                 {0xC7, -3000}, {0xC8, -560}, {0x00, 0},    {0x7F, 1270},  {0x80, -1280}};
    // The int cast makes the message show a number; a uint8_t would be printed as a character.
    for (const auto &c : cases)
        EXPECT_EQ(HwmTemperatureFromByte(c.raw), c.tenths) << "byte " << int(c.raw);
}

TEST(HwmonConversions, FanSpeedBytes)
{
    // The speed is high × 256 + low: 0x05DC is 1500. Results below 165 become 0, so 0x00A4 (164)
    // reads as stopped and 0x00A5 (165) is kept. 0xFFFF has no special meaning and stays 65535.
    const struct {
        uint8_t high, low;
        uint32_t rpm;
    } cases[] = {
        {0x05, 0xDC, 1500}, {0x00, 0xA4, 0}, {0x00, 0xA5, 165}, {0x00, 0x00, 0}, {0xFF, 0xFF, 65535}};
    for (const auto &c : cases)
        EXPECT_EQ(HwmFanSpeedFromBytes(c.high, c.low), c.rpm) << int(c.high) << " " << int(c.low);
}

// The divider rule rounds to the nearer millivolt: the remainder against R2 / 2.
TEST(HwmonConversions, VoltageRegistersThroughTheDivider)
{
    const struct {
        const char *rail;
        // The register offset decides the step of the raw value: 16 mV for 0x03, 0x0A and 0x10,
        // and 8 mV for the other offsets tried here.
        uint8_t offset;
        // With resistors the pin voltage is scaled by (R1 + R2) / R2: for +12V, 125 × 8 = 1000 mV,
        // times 12000 / 1000, is 12000. A lower resistor of 0 means no divider, so the pin voltage
        // is the result and nothing is divided by zero: 207 × 16 = 3312.
        uint32_t divider, r1, r2;
        uint8_t raw;
        uint32_t millivolts;
    } cases[] = {
        {"+12V", 0x04, 0, 11000, 1000, 125, 12000},
        {"+5V", 0x01, 0, 12000, 3000, 125, 5000},
        {"+3.3V", 0x03, 0, 0, 0, 207, 3312},
        {"Memory Controller Voltage", 0x0A, 0, 0, 0, 80, 1280},
        {"CPU Core Voltage", 0x00, 0, 100, 909, 150, 1332}, // remainder 12 of 909: down
        {"CPU Core Voltage", 0x00, 0, 100, 909, 151, 1341}, // remainder 812: up
        // (910 × 8 − D) mod 909 against half of 909 (454): remainder 454 rounds up, 453 down.
        {"remainder 454 of 909", 0x00, 463, 1, 909, 1, 9},
        {"remainder 453 of 909", 0x00, 464, 1, 909, 1, 8},
        {"16 mV input 0x10", 0x10, 0, 0, 0, 10, 160},
        {"8 mV input 0x05", 0x05, 0, 0, 0, 10, 80},
        // A divider offset: 2000 × 1000 / 1000 − 100 × 1000 / 1000 = 1900, remainder 0.
        {"offset 100 mV", 0x01, 100, 1000, 1000, 125, 1900},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HwmVoltageFromRegister(c.offset, c.divider, c.r1, c.r2, c.raw), c.millivolts) << c.rail;
    // (1 + 909) × 8 = 7280 = 8 × 909 + 8: remainder 8, down to 8.
    EXPECT_EQ(HwmVoltageFromRegister(0x00, 0, 1, 909, 1), 8u);
}

TEST(HwmonConversions, CoreVoltageFromPerfStatus)
{
    // The voltage is in bits 47:32, in units of 1/8192 V, rounded to the nearest millivolt: 0x2000
    // is 8192 units, so 1000 mV, and 0x2810 is 10256 units, 1251.95 mV, so 1252.
    const struct {
        uint64_t msr;
        uint32_t millivolts;
    } cases[] = {
        {0x1A00ull << 32, 813}, // 812.5: up
        {0x2000ull << 32, 1000},
        {0x2000ull << 32 | 0xFFFFFFFF, 1000}, // the low half is the ratio, not the voltage
        {0x2810ull << 32, 1252},
        {0x0001ull << 32, 0}, // 0.12 mV
        {0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HwmVoltageFromPerfStatus(c.msr), c.millivolts) << std::hex << c.msr;
}

TEST(HwmonConversions, SensorTableRowsAreFoundByItemFirstMatch)
{
    const HwmSensorConfig *cpu = FindHwmSensor(kHwmSensorTable, 0x06030012);
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(cpu->portOffset, 0x71);
    const HwmSensorConfig *core = FindHwmSensor(kHwmSensorTable, 0x06020011);
    ASSERT_NE(core, nullptr);
    // These are the resistors behind the CPU Core Voltage rows of the divider test, where raw 150
    // gives 1332 mV.
    EXPECT_EQ(core->upperResistor, 100u);
    EXPECT_EQ(core->lowerResistor, 909u);
    EXPECT_EQ(core->sourceKind, HWM_SOURCE_WINDOW);
    // An item id without a row gives a null pointer, so a caller has to check before it reads the
    // row.
    EXPECT_EQ(FindHwmSensor(kHwmSensorTable, 0x06040099), nullptr);
    // The unused rows belong to no item, even the one that asks for it.
    EXPECT_EQ(FindHwmSensor(kHwmSensorTable, HWM_NO_ITEM)->sourceKind, HWM_SOURCE_NONE);
}

// ---------------------------------------------------------------------------
// The descriptors as the BIOS settings leave them.

TEST_F(HwmonItems, CpuTemperatureRangeFollowsTheBiosLimit)
{
    // With the limit L in degrees, the default is 10 × L, the count is 10 × L - 350 + 1 and the
    // upper limit is 10 × L + 300, all in tenths. For 90 that is 900, 551 and 1200. A limit of 34
    // would give a count of -9, so the declared 750, 701 and 1050 stay.
    const struct {
        uint8_t limit;
        int32_t defaultValue, count, upperLimit;
    } cases[] = {
        {100, 1000, 651, 1300}, // the default board
        {90, 900, 551, 1200},
        {35, 350, 1, 650}, // the lowest limit that leaves a value
        {255, 2550, 2201, 2850},
        // A range without values (count 0 or below) is no range: the declared one stays.
        {34, 750, 701, 1050},
        {20, 750, 701, 1050},
        {0, 750, 701, 1050},
    };
    for (const auto &c : cases) {
        // The byte is set between booting and building, the only point where it can still shape
        // the descriptor.
        build(nullptr, [&] { setByte("CpuTempMaxLimit", kCpuLimitGuid, 0, c.limit); });
        ItemDescriptor d = describe(HWMON_SLOT_CPU);
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        EXPECT_EQ(d.defaultValue, c.defaultValue);
        EXPECT_EQ(d.count, c.count);
        EXPECT_EQ(d.upperLimit, c.upperLimit);
        EXPECT_EQ(d.base, 350u);
        EXPECT_EQ(d.lowerLimit, 350);
        EXPECT_EQ(d.flags, ITEM_FLAG_READING);
    }
    // Only "CPU" follows the limit.
    EXPECT_EQ(describe(HWMON_SLOT_CPU_PACKAGE).count, 1451);
}

TEST_F(HwmonItems, CpuTemperatureKeepsItsRangeWithoutTheBiosLimit)
{
    // The variable missing: the mailbox answers 0.
    build([](sim::Json &profile) {
        sim::Json &variables = profile["uefiVariables"];
        for (auto it = variables.begin(); it != variables.end(); ++it)
            if ((*it)["name"] == "CpuTempMaxLimit") {
                // Erasing invalidates the iterator, so the loop has to end right after it.
                variables.erase(it);
                break;
            }
    });
    // A limit of 0 would give a count of -349, so the declared range is kept, just as for a stored
    // byte of 0.
    EXPECT_EQ(describe(HWMON_SLOT_CPU).count, 701);
    EXPECT_EQ(describe(HWMON_SLOT_CPU).defaultValue, 750);
    EXPECT_EQ(describe(HWMON_SLOT_CPU).upperLimit, 1050);

    // No mailbox at all: every BIOS byte reads 0.
    build([](sim::Json &profile) { profile.erase("variableMailbox"); });
    EXPECT_EQ(describe(HWMON_SLOT_CPU).count, 701);
    EXPECT_EQ(describe(HWMON_SLOT_CPU).upperLimit, 1050);
    // The zero bytes also reach the fans: a low limit of 0 gives a base of 0, and a device status
    // of 0 adds no flag.
    EXPECT_EQ(describe(HWMON_SLOT_CPU_FAN).base, 0u);
    EXPECT_EQ(describe(HWMON_SLOT_CHASSIS_FAN1).flags, ITEM_FLAG_READING);
}

TEST_F(HwmonItems, FanBaseFollowsItsLowLimitByte)
{
    // The CPU and CPU optional fans share byte 7. The others follow at steps of 28 bytes, with the
    // AIO pump at 119, between chassis fans 3 and 4.
    const struct {
        HwmonSlot slot;
        uint32_t offset; // in ZelkVexfanSetupData
    } fans[] = {
        {HWMON_SLOT_CPU_FAN, 7},        {HWMON_SLOT_CPU_OPT_FAN, 7},   {HWMON_SLOT_CHASSIS_FAN1, 35},
        {HWMON_SLOT_CHASSIS_FAN2, 63},  {HWMON_SLOT_CHASSIS_FAN3, 91}, {HWMON_SLOT_AIO_PUMP, 119},
        {HWMON_SLOT_CHASSIS_FAN4, 147},
    };
    // A nonzero byte n gives (n + 1) × 100 RPM: 3 gives 400, and 255 gives 25600, which shows that
    // the sum is not cut to eight bits. Zero is a case of its own and gives 0, not 100.
    const struct {
        uint8_t limit;
        uint32_t base;
    } limits[] = {{0, 0}, {3, 400}, {1, 200}, {255, 25600}};
    for (const auto &fan : fans) {
        for (const auto &limit : limits) {
            // Every other fan's byte differs, so a fan reading the wrong byte shows.
            build(nullptr, [&] {
                for (const auto &other : fans)
                    setByte("ZelkVexfanSetupData", kSetupGuid, other.offset, 9);
                // This write must come after the loop, which has also put 9 into this fan's own
                // byte. A fan that reads another's byte then shows a base of 1000, which none of
                // the cases expects.
                setByte("ZelkVexfanSetupData", kSetupGuid, fan.offset, limit.limit);
            });
            ItemDescriptor d = describe(fan.slot);
            EXPECT_EQ(d.base, limit.base) << "slot " << fan.slot << ", byte " << int(limit.limit);
            // The lower limit depends on the item's index alone: 0 from 0x5E up, 200 below. The
            // base can therefore lie under it, as when a byte of 0 gives a base of 0 beside a
            // lower limit of 200.
            EXPECT_EQ(d.lowerLimit, ItemIndex(d.id) >= 0x5E ? 0 : 200) << "the limits stay as declared";
        }
    }
}

TEST_F(HwmonItems, DefaultBoardFanBasesAndCount)
{
    build();
    // The default board: CPU 5 (600 RPM), chassis 2 (300 RPM), AIO Pump 7 (800 RPM).
    EXPECT_EQ(describe(HWMON_SLOT_CPU_FAN).base, 600u);
    EXPECT_EQ(describe(HWMON_SLOT_CPU_OPT_FAN).base, 600u);
    EXPECT_EQ(describe(HWMON_SLOT_CHASSIS_FAN1).base, 300u);
    EXPECT_EQ(describe(HWMON_SLOT_AIO_PUMP).base, 800u);
    EXPECT_EQ(describe(HWMON_SLOT_CHASSIS_FAN4).base, 300u);
    EXPECT_EQ(describe(HWMON_SLOT_CPU_FAN).count, 7001);
}

TEST_F(HwmonItems, ChassisFanFlagsFollowTheDeviceStatus)
{
    // Only the value 2 adds ITEM_FLAG_FIXED; 0, 1 and 3 leave a plain reading. The first two cases
    // mirror each other, so that an item looking at the other fan's byte shows.
    const struct {
        uint8_t fan1, fan2;
        uint32_t flags1, flags2;
    } cases[] = {
        {2, 1, ITEM_FLAG_READING | ITEM_FLAG_FIXED, ITEM_FLAG_READING},
        {1, 2, ITEM_FLAG_READING, ITEM_FLAG_READING | ITEM_FLAG_FIXED},
        {0, 3, ITEM_FLAG_READING, ITEM_FLAG_READING},
    };
    for (const auto &c : cases) {
        build(nullptr, [&] {
            setByte("ZelkHwmDeviceStatus", kSetupGuid, 14, c.fan1);
            setByte("ZelkHwmDeviceStatus", kSetupGuid, 22, c.fan2);
        });
        EXPECT_EQ(describe(HWMON_SLOT_CHASSIS_FAN1).flags, c.flags1) << int(c.fan1);
        EXPECT_EQ(describe(HWMON_SLOT_CHASSIS_FAN2).flags, c.flags2) << int(c.fan2);
        // Chassis fan 3 keeps its plain flag whatever the bytes of the first two fans hold.
        EXPECT_EQ(describe(HWMON_SLOT_CHASSIS_FAN3).flags, ITEM_FLAG_READING);
    }
}

// ---------------------------------------------------------------------------
// The readings against the board model.

TEST_F(HwmonItems, TemperaturesReadTheBoardModel)
{
    build();
    const struct {
        HwmonSlot slot;
        SuperIo::Temperature sensor;
    } sensors[] = {
        {HWMON_SLOT_CPU, SuperIo::Temperature::Cpu},
        {HWMON_SLOT_CPU_PACKAGE, SuperIo::Temperature::CpuPackage},
        {HWMON_SLOT_MOTHERBOARD, SuperIo::Temperature::Motherboard},
        {HWMON_SLOT_VRM_THERMISTOR, SuperIo::Temperature::Vrm},
    };
    int celsius = 45;
    for (const auto &s : sensors) {
        chip().setTemperature(s.sensor, celsius);
        ItemStatus status = read(s.slot);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        // The value field is unsigned and carries negative temperatures in two's complement, so it
        // is cast back before comparing: -100 arrives as 0xFFFFFF9C.
        EXPECT_EQ(static_cast<int32_t>(status.value), 10 * celsius) << "slot " << s.slot;
        celsius += 7; // each sensor its own value, so that a sensor read at another's offset shows
    }
    chip().setTemperature(SuperIo::Temperature::Cpu, -10);
    EXPECT_EQ(static_cast<int32_t>(read(HWMON_SLOT_CPU).value), -100);
    // 0xC3 lies inside the fault range 0xC1 to 0xC7, so the item reports -3000 and not the -610 of
    // a signed byte.
    chip().setTemperatureFault(SuperIo::Temperature::Vrm, 0xC3);
    EXPECT_EQ(static_cast<int32_t>(read(HWMON_SLOT_VRM_THERMISTOR).value), -3000);
}

TEST_F(HwmonItems, FanSpeedsReadTheBoardModel)
{
    build();
    const struct {
        HwmonSlot slot;
        SuperIo::Fan fan;
    } fans[] = {
        {HWMON_SLOT_CPU_FAN, SuperIo::Fan::Cpu},           {HWMON_SLOT_CPU_OPT_FAN, SuperIo::Fan::CpuOpt},
        {HWMON_SLOT_CHASSIS_FAN1, SuperIo::Fan::Chassis1}, {HWMON_SLOT_CHASSIS_FAN2, SuperIo::Fan::Chassis2},
        {HWMON_SLOT_CHASSIS_FAN3, SuperIo::Fan::Chassis3}, {HWMON_SLOT_AIO_PUMP, SuperIo::Fan::AioPump},
        {HWMON_SLOT_CHASSIS_FAN4, SuperIo::Fan::Chassis4},
    };
    // The fans get 1200, 1501, 1802 and so on up to 3006, so no two share a value and swapped
    // registers show.
    uint32_t rpm = 1200;
    for (const auto &f : fans) {
        chip().setFanRpm(f.fan, rpm);
        ItemStatus status = read(f.slot);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(status.value, rpm) << "slot " << f.slot;
        rpm += 301; // crosses byte boundaries differently for each fan
    }
    chip().setFanRpm(SuperIo::Fan::Chassis3, 164);
    EXPECT_EQ(read(HWMON_SLOT_CHASSIS_FAN3).value, 0u) << "below 165 RPM a fan reads stopped";
    chip().setFanRpm(SuperIo::Fan::Chassis3, 0);
    EXPECT_EQ(read(HWMON_SLOT_CHASSIS_FAN3).value, 0u);
}

TEST_F(HwmonItems, DefaultBoardReadings)
{
    build();
    // sim/profiles/default-superio.md: 38 °C CPU, 856 RPM on the CPU fan's curve, 2700 RPM pump,
    // rails 1252, 12096, 5040, 3312 and 1280 mV as their registers hold them.
    EXPECT_EQ(read(HWMON_SLOT_CPU).value, 380u);
    EXPECT_EQ(read(HWMON_SLOT_CPU_PACKAGE).value, 400u);
    EXPECT_EQ(read(HWMON_SLOT_CPU_FAN).value, 856u);
    EXPECT_EQ(read(HWMON_SLOT_CPU_OPT_FAN).value, 0u);
    EXPECT_EQ(read(HWMON_SLOT_AIO_PUMP).value, 2700u);
    // Register 141 × 8 = 1128 mV through 100/909 Ω: 1252.09, to 1252.
    EXPECT_EQ(read(HWMON_SLOT_CPU_CORE_VOLTAGE).value, 1252u);
    // The 12 V and 5 V registers both hold 126: 126 × 8 = 1008 mV, times 12 is 12096 and times 5
    // is 5040. The next two rails have no divider: 207 × 16 and 80 × 16.
    EXPECT_EQ(read(HWMON_SLOT_12V).value, 12096u);
    EXPECT_EQ(read(HWMON_SLOT_5V).value, 5040u);
    EXPECT_EQ(read(HWMON_SLOT_3V3).value, 3312u);
    EXPECT_EQ(read(HWMON_SLOT_MEMORY_CONTROLLER_VOLTAGE).value, 1280u);
}

TEST_F(HwmonItems, VoltagesReadTheBoardModelThroughTheDivider)
{
    build();
    const struct {
        HwmonSlot slot;
        SuperIo::Rail rail;
        uint32_t set;      // mV on the board
        // The register holds whole steps, so the reading can differ from the voltage set: 1100 mV
        // at 16 mV a step is 68.75, held as 69, and reads 1104.
        uint32_t expected; // what the register can say of it, through the divider rule
    } cases[] = {
        {HWMON_SLOT_12V, SuperIo::Rail::V12, 12000, 12000},              // register 125
        {HWMON_SLOT_12V, SuperIo::Rail::V12, 11900, 11904},              // register 124
        {HWMON_SLOT_5V, SuperIo::Rail::V5, 5000, 5000},                  // register 125
        {HWMON_SLOT_3V3, SuperIo::Rail::V3p3, 3300, 3296},               // register 206
        {HWMON_SLOT_CPU_CORE_VOLTAGE, SuperIo::Rail::Vcore, 1332, 1332}, // register 150
        {HWMON_SLOT_CPU_CORE_VOLTAGE, SuperIo::Rail::Vcore, 1340, 1341}, // register 151
        {HWMON_SLOT_MEMORY_CONTROLLER_VOLTAGE, SuperIo::Rail::MemoryController, 1100, 1104},
    };
    for (const auto &c : cases) {
        chip().setRail(c.rail, c.set);
        ItemStatus status = read(c.slot);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(status.value, c.expected) << "slot " << c.slot << " at " << c.set << " mV";
        // The board model's own conversion must give the same number, so a change to the rule on
        // one side only fails here.
        EXPECT_EQ(status.value, chip().railReading(c.rail)) << "the item and the board model agree";
    }
}

TEST_F(HwmonItems, CoreVoltageSourceReadsThePerfStatusMsr)
{
    build();
    // A board whose core voltage reader takes the processor's word: a row of source kind 99.
    HwmSensorConfig table[HWM_SENSOR_ROWS];
    // Each row is first made an unused one. The lookup goes by item id and takes the first match,
    // so leftover stack contents in a row could otherwise be taken for an item.
    for (HwmSensorConfig &row : table)
        row = HwmSensorConfig{HWM_NO_ITEM, 0, 0, 0, 0, HWM_SOURCE_NONE};
    table[0] = HwmSensorConfig{0x06020011, 0x00, 0, 100, 909, HWM_SOURCE_PERF_STATUS};
    table[1] = HwmSensorConfig{0x06020080, 0x04, 0, 0, 0, 7}; // a kind no reader knows
    // The items are built by placement new in these buffers, which therefore need the class's
    // alignment as well as its size. The buffers and the table stay alive until the test ends,
    // beyond the last use of the items.
    alignas(C_HWM_VOLTAGE_ITEM) unsigned char memory[2][sizeof(C_HWM_VOLTAGE_ITEM)];
    C_ITEM *core = new (memory[0]) C_HWM_VOLTAGE_ITEM(ItemDescriptor{.id = 0x06020011}, table);
    C_ITEM *other = new (memory[1]) C_HWM_VOLTAGE_ITEM(ItemDescriptor{.id = 0x06020080}, table);

    const struct {
        uint32_t millivolts;
        uint32_t reading;
    } cases[] = {{1252, 1252}, {1000, 1000}, {812, 812}};
    // The MSR's step of about 0.12 mV gives back whole millivolts. The window register could not:
    // 1000 mV would be held as 113 and read 1003, so the value also tells which source was used.
    for (const auto &c : cases) {
        chip().setRail(SuperIo::Rail::Vcore, c.millivolts);
        // Cleared after the rail is set and just before the read, so the port check below sees the
        // accesses of this one reading.
        board().accessLog().clear();
        ItemStatus status = get(*core);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(status.value, c.reading) << c.millivolts << " mV";
        EXPECT_EQ(HwmVoltageFromPerfStatus(board().msrs().read(0x198).value()), c.reading);
        auto windowReads = board().accessLog().filter([](const sim::AccessRecord &r) {
            return r.kind == sim::AccessKind::PortRead && r.address >= 0x0A00 && r.address <= 0x0AFF;
        });
        EXPECT_TRUE(windowReads.empty()) << "the processor's word, not the monitor's register";
    }
    ItemStatus status = get(*other);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    // An unknown source kind is not an error: the item answers with success and the value 0.
    EXPECT_EQ(status.value, 0u);
}

TEST_F(HwmonItems, NothingToSetOnAReading)
{
    build();
    // One item of each kind is tried: a temperature, a fan and a voltage.
    for (HwmonSlot slot : {HWMON_SLOT_CPU, HWMON_SLOT_CPU_FAN, HWMON_SLOT_12V}) {
        ItemStatus status{.status = STATUS_NOT_ANSWERED, .value = 5, .operation = 3};
        item(slot).SetItem(&status);
        EXPECT_EQ(status.status, STATUS_NOT_SUPPORTED);
    }
}

// ---------------------------------------------------------------------------
// The global lock: 3000 tries, then no answer.

TEST_F(HwmonItems, EveryReadingWaitsAtMostThreeThousandTriesForTheGlobalLock)
{
    // Held for N ms, the lock is had on try N + 2 (tests/platform/GlobalLockTest.cpp).
    const struct {
        // The limit is exact: a hold of 2998 ms is over on try 3000, the last one made, while 2999
        // ms would need try 3001.
        std::optional<uint32_t> holdMs;
        bool answered;
    } cases[] = {{2998, true}, {2999, false}, {sim::GlobalLockFirmware::kForever, false}};
    for (HwmonSlot slot : {HWMON_SLOT_MOTHERBOARD, HWMON_SLOT_CHASSIS_FAN2, HWMON_SLOT_5V}) {
        for (const auto &c : cases) {
            // Each case boots a fresh board, so a lock held for ever in one case cannot block the
            // next.
            build();
            board()
                .component<sim::GlobalLockFirmware>(sim::GlobalLockFirmware::kComponentName)
                .acquire(c.holdMs);
            board().accessLog().clear();
            ItemStatus status = read(slot);
            SCOPED_TRACE("slot " + std::to_string(slot) + ", held " +
                         (c.holdMs ? std::to_string(*c.holdMs) : "for ever"));
            // Keeps only port reads in 0x0A00 to 0x0AFF, the monitor's window, so accesses made
            // while trying for the lock do not count.
            auto windowReads = board().accessLog().filter([](const sim::AccessRecord &r) {
                return r.kind == sim::AccessKind::PortRead && r.address >= 0x0A00 && r.address <= 0x0AFF;
            });
            if (c.answered) {
                EXPECT_EQ(status.status, STATUS_SUCCESS);
                EXPECT_FALSE(windowReads.empty());
            } else {
                EXPECT_EQ(status.status, STATUS_NOT_ANSWERED) << "no status without the lock";
                // Still the seed from get(): an item that gives up leaves the whole status
                // untouched, not only the status code.
                EXPECT_EQ(status.value, 0xDEADu);
                EXPECT_TRUE(windowReads.empty()) << "no access without the lock";
            }
        }
    }
}

TEST_F(HwmonItems, TheLockIsReleasedAfterEveryReading)
{
    build();
    auto &firmware = board().component<sim::GlobalLockFirmware>(sim::GlobalLockFirmware::kComponentName);
    for (HwmonSlot slot : {HWMON_SLOT_CPU, HWMON_SLOT_AIO_PUMP, HWMON_SLOT_CPU_CORE_VOLTAGE}) {
        ASSERT_EQ(read(slot).status, STATUS_SUCCESS);
        // The firmware takes a lock the plug-in gave back at once.
        firmware.acquire(1);
        // The firmware can be holding right after its request only if the lock was free, so this
        // proves the reading gave it back.
        EXPECT_EQ(firmware.state(), sim::GlobalLockFirmware::State::Holding) << "slot " << slot;
        // Given back before the next slot is read, so that reading does not have to wait for the
        // firmware.
        firmware.release();
    }
}

// ---------------------------------------------------------------------------

TEST_F(HwmonItems, BoardWithoutTheSuperIoAnswersFloatingBytes)
{
    build([](sim::Json &profile) { profile["superIo"] = {{"present", false}}; });
    // Walks the enum as consecutive numbers from the CPU slot to the count, so a slot added
    // between them is covered too.
    for (uint32_t slot = HWMON_SLOT_CPU; slot < HWMON_SLOT_COUNT; slot++) {
        ItemStatus status = read(static_cast<HwmonSlot>(slot));
        // Success means that the lock was had and the bytes were read, not that a chip answered.
        EXPECT_EQ(status.status, STATUS_SUCCESS) << "slot " << slot;
    }
    // Every window byte floats at 0xFF.
    EXPECT_EQ(static_cast<int32_t>(read(HWMON_SLOT_CPU).value), -10);
    EXPECT_EQ(read(HWMON_SLOT_CPU_FAN).value, 65535u);
    EXPECT_EQ(read(HWMON_SLOT_3V3).value, 255u * 16);
}

} // namespace hwmontest
