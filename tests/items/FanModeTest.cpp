// The fan table and the mode items over the simulated board: the DC/PWM
// items read from the BIOS fan settings, the low-speed switches sensing each
// header's mode pad and driving its mode pins, and the Super I/O path of the
// mode sensing.
#include <gtest/gtest.h>

#include <cstring>

#include "items/fan/fan_mode.h"
#include "items/fan/fan_table.h"
#include "tests/items/FanItemsTestSupport.h"

namespace {

using namespace fantest;
using sim::SuperIo;

struct ModeRow {
    FanSlot slot;
    uint8_t featureIndex;
    uint8_t recordOffset;
};
constexpr ModeRow kModeRows[] = {
    {FAN_SLOT_CPU_FAN_MODE, 0, 0},   {FAN_SLOT_SYS_FAN_MODE, 1, 28},   {FAN_SLOT_AUX1_FAN_MODE, 3, 56},
    {FAN_SLOT_AUX2_FAN_MODE, 4, 84}, {FAN_SLOT_AUX3_FAN_MODE, 5, 112}, {FAN_SLOT_AUX4_FAN_MODE, 6, 140},
};

// Every header's Control fixes mode 2 except the one under test, which is
// automatic over a DetectMode of 1 (the others' DetectMode 2): only that
// item reports mode 1, so each reads its own two bytes.
TEST_F(FanItems, EachModeItemReadsItsOwnHeadersBytes)
{
    for (const ModeRow &chosen : kModeRows) {
        SCOPED_TRACE(chosen.slot);
        build(nullptr, [&] {
            for (const ModeRow &r : kModeRows) {
                setVariableByte(kFanSettings, r.recordOffset, &r == &chosen ? 0 : 2);
                setVariableByte(kFanFeatures, r.featureIndex, &r == &chosen ? 1 : 2);
            }
        });
        for (const ModeRow &r : kModeRows) {
            ItemStatus status = get(r.slot);
            EXPECT_EQ(status.status, STATUS_SUCCESS);
            uint32_t mode = &r == &chosen ? 1 : 2;
            EXPECT_EQ(status.value, r.slot == FAN_SLOT_CPU_FAN_MODE ? mode - 1 : mode) << r.slot;
        }
    }
}

// Control 0 takes DetectMode (1 is mode 1, anything else mode 2), 1 and 2 fix
// the mode; a Control the BIOS does not define reads as mode 2. The CPU
// header reports one less.
TEST_F(FanItems, ModeCombinesControlAndDetectMode)
{
    struct Case {
        uint8_t control, detect;
        uint32_t cpu, sys;
    } cases[] = {{0, 1, 0, 1}, {0, 0, 1, 2}, {0, 2, 1, 2},   {1, 2, 0, 1},
                 {2, 1, 1, 2}, {3, 1, 1, 2}, {0xFF, 1, 1, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << int(c.control) << " detect " << int(c.detect));
        build(nullptr, [&] {
            setVariableByte(kFanSettings, 0, c.control);
            setVariableByte(kFanSettings, 28, c.control);
            setVariableByte(kFanFeatures, 0, c.detect);
            setVariableByte(kFanFeatures, 1, c.detect);
        });
        EXPECT_EQ(get(FAN_SLOT_CPU_FAN_MODE).value, c.cpu);
        EXPECT_EQ(get(FAN_SLOT_SYS_FAN_MODE).value, c.sys);
    }
}

TEST_F(FanItems, ModeItemTracesAndIsReadOnly)
{
    build(nullptr, [] {
        setVariableByte(kFanSettings, 140, 2);
        setVariableByte(kFanFeatures, 6, 1);
    });
    ItemStatus status = get(FAN_SLOT_AUX4_FAN_MODE);
    EXPECT_EQ(status.value, 2u);
    EXPECT_EQ(traces(), (std::vector<std::string>{
                            "Group04 Auto detect - GetItem 0x4070048.\r\n",
                            "Group04 GetFanModeFromNVRAM DetectMode = 1, Control = 2\r\n",
                        }));
    EXPECT_EQ(set(FAN_SLOT_AUX4_FAN_MODE, 1).status, STATUS_NOT_SUPPORTED);
}

// The default board's settings agree with the fans plugged in: automatic
// Control everywhere, a DC fan on Chassis Fan 2 (AUX1).
TEST_F(FanItems, DefaultBoardReportsThePluggedFansModes)
{
    build();
    const uint32_t expected[] = {1, 2, 1, 2, 2, 2};
    for (size_t i = 0; i < std::size(kModeRows); i++)
        EXPECT_EQ(get(kModeRows[i].slot).value, expected[i]) << kModeRows[i].slot;
}

// ---------------------------------------------------------------------------
// Low-speed switches

struct SwitchRow {
    FanSlot slot;
    const char *header; // the profile's fan header key
    SuperIo::FanHeader model;
    uint8_t enableMask;
    uint8_t selectPin, enablePin;
};
constexpr SwitchRow kSwitches[] = {
    {FAN_SLOT_CPU_LOW_SPEED, "cpu", SuperIo::FanHeader::Cpu, 0x02, 71, 3},
    {FAN_SLOT_SYS_LOW_SPEED, "chassis1", SuperIo::FanHeader::Chassis1, 0x01, 50, 52},
    {FAN_SLOT_AUX1_LOW_SPEED, "chassis2", SuperIo::FanHeader::Chassis2, 0x08, 26, 27},
    {FAN_SLOT_AUX2_LOW_SPEED, "chassis3", SuperIo::FanHeader::Chassis3, 0x10, 44, 45},
    {FAN_SLOT_AUX4_LOW_SPEED, "chassis4", SuperIo::FanHeader::Chassis4, 0x40, 35, 36},
};

// Each switch senses its own header's mode pad: with one header's fan the
// other kind than the rest, only that switch reads differently.
TEST_F(FanItems, EachSwitchSensesItsHeadersModePad)
{
    for (const SwitchRow &odd : kSwitches) {
        for (const char *kind : {"dc", "pwm"}) {
            SCOPED_TRACE(testing::Message() << odd.header << " " << kind);
            bool oddPwm = std::strcmp(kind, "pwm") == 0;
            build([&](sim::Json &p) {
                for (const SwitchRow &r : kSwitches)
                    p["superIo"]["fanHeaders"][r.header] = (&r == &odd) == oddPwm ? "pwm" : "dc";
            });
            for (const SwitchRow &r : kSwitches) {
                ItemStatus status = get(r.slot);
                EXPECT_EQ(status.status, STATUS_SUCCESS) << r.header;
                EXPECT_EQ(status.value, (&r == &odd) == oddPwm ? 1u : 0u) << r.header;
            }
            // The switches read their pads alone: no Super I/O access, no lock.
            EXPECT_EQ(portWritesTo(0x2E), 0u);
            EXPECT_EQ(lockFirmware().field(), 0u);
        }
    }
}

TEST_F(FanItems, SwitchGetTracesTheModeItRead)
{
    build();
    ItemStatus status = get(FAN_SLOT_AUX1_LOW_SPEED);
    EXPECT_EQ(status.value, 0u); // the DC fan on Chassis Fan 2
    EXPECT_EQ(
        traces(),
        (std::vector<std::string>{
            "Group04 EQ mode - GetItem 0x40D006D, ",
            "PchGpioPadToMmioAddress, GpioPad = 0x8070011, Pid = 0x6D, Offset = 0xA10.\r\n", // its sense pad
            "Mode 0 (PWM=1, DC=0).\r\n"}));
}

// A pin's level through the Super I/O: the bit of its group's data register;
// a pin of type none has no level.
TEST_F(FanItems, ModeSenseThroughASuperIoPinReadsItsDataBit)
{
    build();
    for (uint8_t pin : {23, 3, 97}) {
        for (bool high : {false, true}) {
            SCOPED_TRACE(testing::Message() << "pin " << int(pin) << (high ? " high" : " low"));
            chip().driveInput(pin, high);
            uint32_t level = 7;
            EXPECT_TRUE(ReadGpioLevel(GpioRef{GPIO_SUPER_IO, 0, pin}, &level));
            EXPECT_EQ(level, high ? 1u : 0u);
        }
    }
    uint32_t level = 7;
    EXPECT_FALSE(ReadGpioLevel(GpioRef{GPIO_NONE, 0, 0}, &level));
    EXPECT_EQ(level, 7u);
}

// The table: the rows the items reach, and the pump's row that none does.
TEST(FanTable, RowsKeepTheirIndexAndThePumpHasNoSwitch)
{
    for (uint32_t i = 0; i < FAN_COUNT; i++)
        EXPECT_EQ(kFanTable[i].index, i);
    EXPECT_STREQ(kFanTable[4].name, "Chassis Fan 4");
    EXPECT_EQ(kFanTable[4].fanCode, 6);
    EXPECT_EQ(kFanTable[5].lowSpeedSwitch, 0);
    EXPECT_EQ(FanBank(6), FAN_NO_BANK);
}

// The two request bytes: switch, mode.
Area switchRequest(uint8_t on, uint8_t mode)
{
    return Area{{on, mode}};
}

// Switching on sets the header's enable bit and nothing else; switching off
// clears it and drives the mode pins: DC holds both pins low, PWM drives
// mode-select high and releases mode-enable. Another mode leaves the pins.
TEST_F(FanItems, SwitchSequencesSetTheEnableBitAndTheModePins)
{
    using Drive = SuperIo::PinDrive;
    struct Case {
        uint8_t on, mode;
        bool enabled;
        Drive select, enable;
        std::vector<std::string> traces; // after the item's first
    };
    const Case cases[] = {
        {1, 0, true, Drive::Released, Drive::Released, {}},
        {0, 0, false, Drive::Low, Drive::Low, {"DC Mode\r\n"}},
        {0, 1, false, Drive::High, Drive::Released, {"PWM MODE\r\n"}},
        {0, 2, false, Drive::Released, Drive::Released, {}},
        {5, 1, true, Drive::Released, Drive::Released, {}}, // neither on nor off: nothing
    };
    for (const SwitchRow &r : kSwitches) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << r.header << " switch " << int(c.on) << " mode " << int(c.mode));
            build();
            // Every other header's enable bit on, this one's opposite to what the request asks.
            ASSERT_TRUE(
                chip().setConfigRegister(0x0D, 0xE1, uint8_t(0xFF & ~(c.enabled ? r.enableMask : 0))));
            if (c.on == 5) {
                ASSERT_TRUE(chip().setConfigRegister(0x0D, 0xE1, 0xFF));
            }
            Area area = switchRequest(c.on, c.mode);
            ItemStatus status = set(r.slot, 0, &area);
            EXPECT_EQ(status.status, STATUS_SUCCESS);
            EXPECT_EQ(status.dataSize, 18u);
            uint8_t others = uint8_t(0xFF & ~r.enableMask);
            EXPECT_EQ(config(0x0D, 0xE1), uint8_t(others | (c.enabled ? r.enableMask : 0)));
            EXPECT_EQ(chip().pinDrive(r.selectPin), c.select);
            EXPECT_EQ(chip().pinDrive(r.enablePin), c.enable);
            std::vector<std::string> t = traces();
            ASSERT_FALSE(t.empty());
            char first[64];
            std::snprintf(first, sizeof first, "Group04 EQ mode - SetItem 0x%X.\r\n", item(r.slot).Id());
            EXPECT_EQ(t[0], first);
            for (const std::string &expected : c.traces)
                EXPECT_NE(std::find(t.begin(), t.end(), expected), t.end()) << expected;
            EXPECT_TRUE(chip().violations().empty());
            EXPECT_EQ(lockFirmware().field(), 0u); // taken and given back
        }
    }
}

// The PWM sequence on the CPU header: the pins in order, select before
// enable, and the header then runs PWM whatever fan it has.
TEST_F(FanItems, PwmSequenceOnTheCpuHeaderDrivesPin71HighThenReleasesPin3)
{
    build([](sim::Json &p) { p["superIo"]["fanHeaders"]["cpu"] = "dc"; });
    Area area = switchRequest(0, 1);
    set(FAN_SLOT_CPU_LOW_SPEED, 0, &area);
    std::vector<std::string> pins;
    for (const std::string &t : traces())
        if (t.starts_with("OemLib::ConfigSioGpio"))
            pins.push_back(t);
    EXPECT_EQ(pins, (std::vector<std::string>{"OemLib::ConfigSioGpio, Pin = 71, InOut = 0, Level = 1.\r\n",
                                              "OemLib::ConfigSioGpio, Pin = 3, InOut = 1, Level = 0.\r\n"}));
    EXPECT_EQ(chip().fanHeaderMode(SuperIo::FanHeader::Cpu), SuperIo::FanMode::Pwm);
    EXPECT_EQ(get(FAN_SLOT_CPU_LOW_SPEED).value, 1u);

    area = switchRequest(0, 0);
    set(FAN_SLOT_CPU_LOW_SPEED, 0, &area);
    EXPECT_EQ(chip().fanHeaderMode(SuperIo::FanHeader::Cpu), SuperIo::FanMode::Dc);
    EXPECT_EQ(get(FAN_SLOT_CPU_LOW_SPEED).value, 0u);
}

// The Chassis Fan 2 switch also turns off its pin's alternate function,
// switching on or off.
TEST_F(FanItems, Aux1SwitchClearsTheAlternateFunctionBit)
{
    for (uint8_t on : {0, 1}) {
        build();
        ASSERT_EQ(config(0x0D, 0x2C), 0x08);
        Area area = switchRequest(on, 2);
        set(FAN_SLOT_AUX1_LOW_SPEED, 0, &area);
        EXPECT_EQ(config(0x0D, 0x2C), 0x00) << int(on);
        area = switchRequest(on, 2);
        ASSERT_TRUE(chip().setConfigRegister(0x0D, 0x2C, 0x08));
        set(FAN_SLOT_SYS_LOW_SPEED, 0, &area);
        EXPECT_EQ(config(0x0D, 0x2C), 0x08) << "another header's switch leaves it";
    }
}

// ---------------------------------------------------------------------------
// The fan control items

// Each header's Control byte takes the three settings the BIOS defines (0
// automatic, 1 and 2 the fixed modes); a value past them asked to be stored
// is refused and not written, and a request without the store bit writes
// nothing and answers 1 whatever its value.
TEST_F(FanItems, FanControlStoresTheThreeSettingsAndRefusesTheRest)
{
    struct Header {
        FanSlot slot;
        uint32_t record;
    } headers[] = {{FAN_SLOT_CPU_FAN, 0},   {FAN_SLOT_SYS_FAN, 28},   {FAN_SLOT_AUX1_FAN, 56},
                   {FAN_SLOT_AUX2_FAN, 84}, {FAN_SLOT_AUX3_FAN, 112}, {FAN_SLOT_AUX4_FAN, 140}};
    struct Case {
        uint32_t value, operation;
        int32_t status;
        uint8_t stored; // Control afterwards, from 1
    } cases[] = {
        {0, OPERATION_STORE, STATUS_SUCCESS, 0},
        {2, OPERATION_STORE, STATUS_SUCCESS, 2},
        {2, OPERATION_STORE | OPERATION_APPLY, STATUS_SUCCESS, 2},
        {3, OPERATION_STORE, STATUS_FAILURE, 1},
        {0x100, OPERATION_STORE, STATUS_FAILURE, 1},
        {0x102, OPERATION_STORE | OPERATION_APPLY, STATUS_FAILURE, 1},
        {0xFFFFFFFF, OPERATION_STORE, STATUS_FAILURE, 1},
        {3, OPERATION_APPLY, STATUS_SUCCESS, 1},
        {0xFF, 0, STATUS_SUCCESS, 1},
    };
    for (const Header &h : headers) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "slot " << h.slot << std::hex << " value " << c.value
                                            << " operation " << c.operation);
            build(nullptr, [&] { setVariableByte(kFanSettings, h.record, 1); });
            ItemStatus status = request(c.value);
            status.operation = c.operation;
            item(h.slot).SetItem(&status);
            EXPECT_EQ(status.status, c.status);
            sim::UefiVariable *v = board()
                                       .component<sim::VariableStore>(sim::VariableStore::kComponentName)
                                       .find(kFanSettings, kSetupGuid);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->readField(h.record, 1), c.stored);
            EXPECT_EQ(get(h.slot).value, c.stored);
        }
    }
}

// Too small an area for the two request bytes, or none, is refused before
// anything is read or written; a host that gives no size is trusted.
TEST_F(FanItems, SwitchSetRefusesAnAreaTooSmallForItsRequest)
{
    struct Case {
        const char *name;
        bool area;
        uint32_t dataSize;
        int32_t status;
    } cases[] = {{"one byte", true, 1, STATUS_DATA_TOO_SMALL},
                 {"no area", false, 2, STATUS_DATA_TOO_SMALL},
                 {"no size given", true, 0, STATUS_SUCCESS},
                 {"two bytes", true, 2, STATUS_SUCCESS}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        build();
        Area area = switchRequest(1, 0);
        ItemStatus status = request(0, &area);
        status.dataSize = c.dataSize;
        if (!c.area)
            status.data = nullptr;
        item(FAN_SLOT_CPU_LOW_SPEED).SetItem(&status);
        EXPECT_EQ(status.status, c.status);
        EXPECT_EQ(status.dataSize, 18u);
        bool applied = c.status == STATUS_SUCCESS;
        EXPECT_EQ(config(0x0D, 0xE1), applied ? 0x02 : 0x00);
        if (!applied) {
            EXPECT_EQ(portWritesTo(0x2E), 0u);
        }
    }
}

} // namespace
