// The hardware monitor: its bank select and the banks behind it, the reading window and MSR 0x198
// in the registers' form of the board's readings, and the section's "temperatures" and "voltages".
#include <gtest/gtest.h>

#include "sim/core/BoardError.h"
#include "tests/sim/superio/SuperIoTestSupport.h"

namespace {

using sim::Json;
using sim::SuperIo;
using superiotest::expectRefused;
using superiotest::SuperIoTest;

// The select register at index 0x4E resets to 0x80: high nibble 8, bank 0. hwmWrite reads it back
// and swaps only the low nibble, so choosing bank 0x0C leaves (0x80 & 0xF0) | 0x0C = 0x8C.
TEST_F(SuperIoTest, BankSelectStoresWhatIsWrittenAndPicksTheBankByItsLowNibble)
{
    EXPECT_EQ(chip().hwmSelect(), 0x80);
    hwmWrite(0x0C, 0x2F, 45);
    EXPECT_EQ(chip().hwmSelect(), 0x8C);
    EXPECT_EQ(*chip().hwmRegister(0x0C, 0x2F), 45);
    out(0x295, 0x4E);
    out(0x296, 0x01); // a writer that drops the high nibble: the chip keeps what it is given
    EXPECT_EQ(chip().hwmSelect(), 0x01);

    struct Case {
        uint8_t bank, index, reset;
    } cases[] = {
        {0x01, 0x00, 0x41}, {0x02, 0x00, 0x5C}, {0x0A, 0x00, 0x5C}, {0x08, 0x1D, 0x1F}, {0x0B, 0x1D, 0x0A},
        {0x0B, 0x1E, 0x0A}, {0x09, 0x1F, 0x00}, {0x0C, 0x3C, 0x00}, {0x0C, 0x00, 0xFF}, {0x03, 0x00, 0xFF},
    };
    // The select now holds 0x01, and hwmRead carries its zero high nibble along, so these reads
    // show that the bank is found without the 0x8 as well.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.bank) << "/" << int(c.index));
        EXPECT_EQ(hwmRead(c.bank, c.index), c.reset);
    }
}

TEST_F(SuperIoTest, WindowGivesTheBoardsReadingsInTheMonitorsRegisterForm)
{
    // Temperatures are signed bytes: -10 reads 0xF6 and -64 reads 0xC0. A fault puts its code in
    // the same byte in place of a temperature.
    chip().setTemperature(SuperIo::Temperature::Cpu, 45);
    chip().setTemperature(SuperIo::Temperature::CpuPackage, -10);
    chip().setTemperature(SuperIo::Temperature::Motherboard, -64);
    chip().setTemperatureFault(SuperIo::Temperature::Vrm, 0xC5);
    chip().setFanRpm(SuperIo::Fan::Cpu, 1500);
    chip().setFanRpm(SuperIo::Fan::Chassis4, 165);
    // Each rail has its own step per count: 96 mV for V12 (12000 / 96 = 125), 40 mV for V5, 16 mV
    // for V3p3 and the memory controller, 8.88 mV for Vcore (150 * 8.88 = 1332).
    chip().setRail(SuperIo::Rail::V12, 12000);
    chip().setRail(SuperIo::Rail::V5, 5000);
    chip().setRail(SuperIo::Rail::V3p3, 3312);
    chip().setRail(SuperIo::Rail::MemoryController, 1280);
    chip().setRail(SuperIo::Rail::Vcore, 1332);
    struct Case {
        uint8_t offset, value;
    } cases[] = {
        {0x71, 0x2D}, {0x52, 0xF6}, {0x10, 0xC0}, {0x12, 0xC5},              // temperatures
        {0x3C, 0x05}, {0x3D, 0xDC}, {0x46, 0x00}, {0x47, 0xA5},              // fans, high byte first
        {0x04, 125},  {0x01, 125},  {0x03, 207},  {0x0A, 80},   {0x00, 150}, // rails
        {0x3E, 0x00}, {0x3F, 0x00}, {0x20, 0xFF},                            // no CPU OPT fan; unused
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.offset));
        EXPECT_EQ(in(uint16_t(0x0A00 + c.offset)), c.value);
    }
    out(0x0A71, 0x00);
    EXPECT_EQ(in(0x0A71), 0x2D) << "the window is read-only";
    EXPECT_EQ(chip().railReading(SuperIo::Rail::Vcore), 1332u);
    // 1336 / 8.88 is about 150.45, which rounds down to 150.
    chip().setRail(SuperIo::Rail::Vcore, 1336);
    EXPECT_EQ(chip().railReading(SuperIo::Rail::Vcore), 1332u) << "the nearest step: 151 reads 1341";

    // -60 would be the byte 0xC4, which lies among the fault codes, while 0xC8 is past them. 4100
    // mV needs 256 steps of 16 mV, one more than a byte holds.
    EXPECT_THROW(chip().setTemperature(SuperIo::Temperature::Cpu, -60), sim::BoardError);
    EXPECT_THROW(chip().setTemperatureFault(SuperIo::Temperature::Cpu, 0xC8), sim::BoardError);
    EXPECT_THROW(chip().setRail(SuperIo::Rail::V3p3, 4100), sim::BoardError);
}

TEST_F(SuperIoTest, Msr198CarriesTheCoreVoltageInUnitsOf1Over8192Volt)
{
    // The MSR follows the millivolts as set, not the window's 8.88 mV steps: 1000 mV gives exactly
    // 8192 units (0x2000) in the bits from 32 up.
    chip().setRail(SuperIo::Rail::Vcore, 1000);
    EXPECT_EQ(board_->driver().readMsr(0x198), uint64_t(0x2000) << 32);
    chip().setRail(SuperIo::Rail::Vcore, 813);
    uint64_t units = *board_->driver().readMsr(0x198) >> 32;
    // 813 mV is about 6660.1 units. Adding half of 8192 rounds the way back; plain division of
    // 6660000 would give 812.
    EXPECT_EQ((units * 1000 + 4096) / 8192, 813u);
    EXPECT_FALSE(board_->driver().writeMsr(0x198, 0));
}

TEST(SuperIoProfile, BadMonitorValuesAreRefusedWithTheirKey)
{
    // 128 is one above what a signed byte holds, and "gpu" is refused for its name, as 40 is a
    // valid temperature. MSR 0x198 takes its value from Vcore, so a profile may not set it under
    // "msrs".
    expectRefused({
        {"/superIo/temperatures/cpu", -60, "superIo.temperatures.cpu"},
        {"/superIo/temperatures/cpu", 128, "superIo.temperatures.cpu"},
        {"/superIo/temperatures/vrm", Json{{"fault", "0xC8"}}, "superIo.temperatures.vrm.fault"},
        {"/superIo/temperatures/gpu", 40, "superIo.temperatures.gpu"},
        {"/superIo/voltages/3v3", 4100, "superIo.voltages.3v3"},
        {"/msrs/0x198", "0x0", "msrs.0x198"},
    });
}

} // namespace
