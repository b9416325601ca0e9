// The Super I/O routines on the simulated board: the configuration cycle and
// the monitor's bank selection as they go over the wire, the GPIO pins and
// the fan headers they set, the refused pin numbers and the traces, the
// firmware's use of the chip under the global lock, and a board without the
// chip.
#include <gtest/gtest.h>

#include "platform/acpi.h"
#include "platform/pch_gpio.h"
#include "platform/super_io.h"
#include "sim/core/DefaultProfile.h"
#include "sim/devices/SuperIo.h"
#include "sim/firmware/GlobalLockFirmware.h"
#include "tests/platform/PlatformTestSupport.h"

namespace {

using namespace platformtest;
using sim::SuperIo;

// Looks the chip up on the current board at each call, so a test that boots a second board gets
// that board's chip and not a reference to the earlier one.
SuperIo &chip()
{
    return board().component<SuperIo>(SuperIo::kComponentName);
}

// Port accesses as "W 2E 87" / "R 2F 5A", in order.
struct Access {
    char kind;
    uint16_t port;
    uint8_t value;
    // Memberwise equality is what lets EXPECT_EQ compare whole vectors of accesses, so kind, port,
    // value and order must all match.
    bool operator==(const Access &) const = default;
};
// Used by gtest to print a mismatch. The int cast makes the byte print as a number; a uint8_t
// would go out as a character.
std::ostream &operator<<(std::ostream &out, const Access &a)
{
    return out << a.kind << ' ' << std::hex << a.port << ' ' << int(a.value);
}

// Returns the port traffic since the log was last cleared, so a test clears the log just before
// the calls it wants to check. Records of other kinds are left out.
std::vector<Access> wire()
{
    std::vector<Access> accesses;
    for (const sim::AccessRecord &r : board().accessLog().records()) {
        if (r.kind == sim::AccessKind::PortRead || r.kind == sim::AccessKind::PortWrite)
            accesses.push_back(
                {r.kind == sim::AccessKind::PortRead ? 'R' : 'W', uint16_t(r.address), uint8_t(r.value)});
    }
    return accesses;
}

// Builds the traffic expected for one configuration access: 0x87 twice to enter configuration
// mode, register 0x07 to select the logical device, the register index, the data accesses, then
// 0xAA to leave. For example, device 0x0D, register 0xE1 and one read of 0x41 give W 2E 87, W 2E
// 87, W 2E 7, W 2F d, W 2E e1, R 2F 41, W 2E aa.
std::vector<Access> cycle(uint8_t device, uint8_t reg, std::vector<Access> access)
{
    std::vector<Access> all{
        {'W', 0x2E, 0x87}, {'W', 0x2E, 0x87}, {'W', 0x2E, 0x07}, {'W', 0x2F, device}, {'W', 0x2E, reg}};
    all.insert(all.end(), access.begin(), access.end());
    all.push_back({'W', 0x2E, 0xAA});
    return all;
}

// The argument is the trace count taken before the call under test, so it must come from the same
// board and not exceed the present count.
std::vector<std::string> tracesSince(size_t first)
{
    const auto &texts = board().trace().texts();
    return std::vector<std::string>(texts.begin() + long(first), texts.end());
}

TEST(SuperIo, EachConfigurationAccessIsOneCompleteCycle)
{
    // The start value makes each bit operation visible: 0x41 with 0x02 set becomes 0x43, and 0x43
    // with 0x40 cleared becomes 0x03.
    chip().setConfigRegister(0x0D, 0xE1, 0x41);
    board().accessLog().clear();

    EXPECT_EQ(SioRead(0x0D, 0xE1), 0x41);
    SioWrite(0x08, 0xF9, 0x1E);
    SioSetBits(0x0D, 0xE1, 0x02);
    SioClearBits(0x0D, 0xE1, 0x40);

    // A bit change reads and writes within a single cycle: the register index is sent once and the
    // exit comes only after the write.
    std::vector<Access> expected = cycle(0x0D, 0xE1, {{'R', 0x2F, 0x41}});
    for (const auto &part :
         {cycle(0x08, 0xF9, {{'W', 0x2F, 0x1E}}), cycle(0x0D, 0xE1, {{'R', 0x2F, 0x41}, {'W', 0x2F, 0x43}}),
          cycle(0x0D, 0xE1, {{'R', 0x2F, 0x43}, {'W', 0x2F, 0x03}})})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(wire(), expected);
    EXPECT_EQ(chip().configRegister(0x08, 0xF9), 0x1E);
    EXPECT_EQ(chip().configRegister(0x0D, 0xE1), 0x03);
    EXPECT_FALSE(chip().inConfigMode());
    EXPECT_TRUE(chip().violations().empty());
}

TEST(SuperIo, MonitorAccessesSelectTheBankEveryTimeAndKeepTheHighNibble)
{
    // Index 0x4E is the bank select register. Leaving 0xA3 there gives a high nibble that must
    // survive and a bank that must change: selecting bank 0x0C gives 0xA3 & 0xF0 | 0x0C = 0xAC.
    board().driver().writePort(0x295, 1, 0x4E);
    board().driver().writePort(0x296, 1, 0xA3);
    chip().setConfigRegister(0x07, 0x28, 0x00); // the programming window open
    board().accessLog().clear();

    HwmWrite(0x0C, 0x2F, 45);
    EXPECT_EQ(HwmRead(0x0C, 0x2F), 45);
    EXPECT_EQ(HwmRead(0x01, 0x00), 0x41);

    std::vector<Access> select0C{
        {'W', 0x295, 0x4E}, {'R', 0x296, 0xA3}, {'W', 0x295, 0x4E}, {'W', 0x296, 0xAC}};
    std::vector<Access> expected = select0C;
    // The read that follows repeats the whole selection although 0xAC is already in place. The
    // last access moves to bank 1, so 0xAC becomes 0xA1, which stays selected afterwards.
    for (const Access &a : {Access{'W', 0x295, 0x2F}, Access{'W', 0x296, 45}, Access{'W', 0x295, 0x4E},
                            Access{'R', 0x296, 0xAC}, Access{'W', 0x295, 0x4E}, Access{'W', 0x296, 0xAC},
                            Access{'W', 0x295, 0x2F}, Access{'R', 0x296, 45}, Access{'W', 0x295, 0x4E},
                            Access{'R', 0x296, 0xAC}, Access{'W', 0x295, 0x4E}, Access{'W', 0x296, 0xA1},
                            Access{'W', 0x295, 0x00}, Access{'R', 0x296, 0x41}})
        expected.push_back(a);
    EXPECT_EQ(wire(), expected);
    EXPECT_EQ(chip().hwmSelect(), 0xA1);
    EXPECT_TRUE(chip().violations().empty());
}

TEST(SuperIo, ConfigSioGpioEnablesTheGroupAndSetsDirectionThenLevel)
{
    // The data register's read-modify-write carries the pull-ups of the
    // group's input pins into their latch, as on the chip.
    struct Case {
        uint8_t pin, inOut, level;
        uint8_t device, activate, direction, data; // registers after the call
    } cases[] = {
        {23, 0, 1, 0x09, 0x01, 0xF7, 0xFF}, // group 2 bit 3, an output driving high
        {97, 1, 0, 0x07, 0x08, 0xFF, 0x00}, // group 9 bit 7, an input: data untouched
        {0, 0, 0, 0x08, 0x02, 0xFE, 0xFE},  // group 0 bit 0, an output driving low
        {10, 0, 1, 0x08, 0x80, 0xFE, 0xFF}, // group 1 lives in 0xF0/0xF1
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.pin));
        // A fresh board for each case keeps earlier enable bits out of the result: the last two
        // cases share register 0x30 of device 0x08, yet expect 0x02 and 0x80 alone.
        sim::bootDefault();
        // Counted after the boot, since the index has to refer to the new board's trace.
        size_t traces = board().trace().size();
        board().accessLog().clear();
        OemLib::ConfigSioGpio(c.pin, c.inOut, c.level);

        // The tens of a pin number give its group and the units its bit, so pin 97 is group 9, bit
        // 7.
        const SuperIo::GpioGroup &g = SuperIo::kGpioGroups[c.pin / 10];
        EXPECT_EQ(chip().configRegister(c.device, 0x30), c.activate);
        EXPECT_EQ(chip().configRegister(c.device, g.direction), c.direction);
        EXPECT_EQ(chip().configRegister(c.device, g.data), c.data);
        EXPECT_EQ(chip().pinDrive(c.pin), c.inOut != 0   ? SuperIo::PinDrive::Released
                                          : c.level != 0 ? SuperIo::PinDrive::High
                                                         : SuperIo::PinDrive::Low);
        // Group enable, then a read and a write cycle per bit changed.
        size_t exits = 0;
        // Each configuration cycle ends with one 0xAA to the index port, so counting those writes
        // counts the cycles.
        for (const Access &a : wire())
            exits += a.kind == 'W' && a.port == 0x2E && a.value == 0xAA;
        // An input takes 1 enable cycle and 2 for direction; an output takes 2 more for its level,
        // making 5.
        EXPECT_EQ(exits, c.inOut != 0 ? 3u : 5u);
        EXPECT_EQ(tracesSince(traces),
                  std::vector<std::string>{"OemLib::ConfigSioGpio, Pin = " + std::to_string(c.pin) +
                                           ", InOut = " + std::to_string(c.inOut) +
                                           ", Level = " + std::to_string(c.level) + ".\r\n"});
    }
}

TEST(SuperIo, ConfigSioGpioRefusesPinsOutsideTheTable)
{
    // Pins 8 and 9 have a valid group but a bit above 7, 100 and 255 have a group above 9, and 108
    // breaks both limits.
    for (uint8_t pin : {8, 9, 100, 255, 108}) {
        SCOPED_TRACE(int(pin));
        size_t traces = board().trace().size();
        board().accessLog().clear();
        OemLib::ConfigSioGpio(pin, 0, 1);
        // The refusal has to come before any port access, including the group enable.
        EXPECT_TRUE(wire().empty());
        EXPECT_EQ(tracesSince(traces),
                  (std::vector<std::string>{"OemLib::ConfigSioGpio, Pin = " + std::to_string(pin) +
                                                ", InOut = 0, Level = 1.\r\n",
                                            "Pin Number over 7 or Pin Group over 9.\r\n"}));
    }
}

TEST(SuperIo, GpioGroupTableGivesDeviceAndDataRegister)
{
    const uint8_t expected[SIO_GPIO_GROUPS][2] = {{0x08, 0xE1}, {0x08, 0xF1}, {0x09, 0xE1}, {0x09, 0xE5},
                                                  {0x09, 0xF1}, {0x09, 0xF5}, {0x07, 0xF5}, {0x07, 0xE1},
                                                  {0x07, 0xE5}, {0x07, 0xE9}};
    for (uint8_t group = 0; group < SIO_GPIO_GROUPS; group++) {
        uint8_t device = 0, data = 0;
        ASSERT_EQ(GetSioGpioGroup(group, &device, &data), 1u);
        EXPECT_EQ(device, expected[group][0]) << int(group);
        EXPECT_EQ(data, expected[group][1]) << int(group);
    }
    // The 0x5A markers show that a refused group leaves both outputs untouched; 10 is the first
    // index past the table.
    uint8_t device = 0x5A, data = 0x5A;
    EXPECT_EQ(GetSioGpioGroup(10, &device, &data), 0u);
    EXPECT_EQ(device, 0x5A);
    EXPECT_EQ(data, 0x5A);
}

// The low-speed switch's DC and PWM modes of the CPU header, as the fan items
// drive them: mode-select pin 71, mode-enable pin 3, read back on the header's
// mode-sense PCH pad and as a pin level through the group table.
TEST(SuperIo, PinsSetTheFanHeadersModeThatItsSensePadShows)
{
    OemLib::ConfigSioGpio(71, 0, 0);
    OemLib::ConfigSioGpio(3, 0, 0);
    EXPECT_EQ(chip().fanHeaderMode(SuperIo::FanHeader::Cpu), SuperIo::FanMode::Dc);
    EXPECT_EQ(PchGpioGetInput(0x08050010), 0u);

    OemLib::ConfigSioGpio(71, 0, 1);
    // Pin 3 becomes an input here, which the last check relies on: only a released pin can show a
    // level driven from outside.
    OemLib::ConfigSioGpio(3, 1, 0);
    EXPECT_EQ(chip().fanHeaderMode(SuperIo::FanHeader::Cpu), SuperIo::FanMode::Pwm);
    EXPECT_EQ(PchGpioGetInput(0x08050010), 1u);

    uint8_t device = 0, data = 0;
    GetSioGpioGroup(7, &device, &data);
    // Pin 71 is bit 1 of group 7, hence the shift by 1.
    EXPECT_EQ(SioRead(device, data) >> 1 & 1, 1) << "pin 71 reads its latch";
    GetSioGpioGroup(0, &device, &data);
    chip().driveInput(3, false);
    EXPECT_EQ(SioRead(device, data) >> 3 & 1, 0) << "pin 3, an input, reads the level the board drives";
}

TEST(SuperIo, HoldingTheGlobalLockKeepsTheFirmwareOffTheChip)
{
    auto &firmware = board().component<sim::GlobalLockFirmware>(sim::GlobalLockFirmware::kComponentName);
    firmware.acquire(5);
    SioWrite(0x08, 0xF9, 0x1E);
    // The unlocked write is expected to be lost, which proves that the firmware really interferes
    // and gives the locked half its meaning.
    EXPECT_EQ(chip().configRegister(0x08, 0xF9), 0x00) << "the firmware's own cycle took the chip out of "
                                                          "configuration mode under the unlocked write";
    // The accesses below count only if the lock was obtained, so a failure here ends the test.
    ASSERT_EQ(AcquireGlobalLock(3000), 1u);
    SioWrite(0x08, 0xF9, 0x1E);
    HwmWrite(0x0C, 0x35, 40);
    EXPECT_EQ(SioRead(0x08, 0xF9), 0x1E);
    EXPECT_EQ(HwmRead(0x0C, 0x35), 40);
    ReleaseGlobalLock();
    // Confirms that the firmware model did use the chip, so the locked accesses did not succeed
    // merely because it was idle.
    EXPECT_GT(chip().firmwareCycles(), 0u);
}

TEST(SuperIo, BoardWithoutTheChipReadsAllOnes)
{
    sim::Json profile = sim::Json::parse(std::string(sim::defaultProfileText()));
    // Replaces the whole section of the profile, and must precede the boot that builds the board
    // from it.
    profile["superIo"] = {{"present", false}};
    sim::boot(profile);
    EXPECT_EQ(SioRead(0x0D, 0xE1), 0xFF);
    SioSetBits(0x0D, 0xE1, 0x02);
    EXPECT_EQ(HwmRead(0x0C, 0x2F), 0xFF);
    HwmWrite(0x0C, 0x2F, 45);
    OemLib::ConfigSioGpio(23, 0, 1);
    uint8_t device = 0, data = 0;
    // The lookup works without the chip, as it needs no answer from the hardware; group 2 is that
    // of pin 23.
    GetSioGpioGroup(2, &device, &data);
    EXPECT_EQ(SioRead(device, data), 0xFF);
    for (const sim::AccessRecord &r : board().accessLog().records()) {
        if (r.kind == sim::AccessKind::PortRead || r.kind == sim::AccessKind::PortWrite) {
            // No device may answer any of the port accesses, so the 0xFF values above come from an
            // empty bus and not from a register.
            EXPECT_TRUE(r.unclaimed) << r.describe();
        }
    }
}

} // namespace
