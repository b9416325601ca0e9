// The Super I/O model through its ports, as a driver sees it, and through its C++ interface: the
// configuration key and the registers behind it, the GPIO pins and what they do to the fan headers,
// the monitor's banks, the reading window and MSR 0x198, the fan curves, the firmware's own use of
// the chip while it holds the global lock, a board without the chip, and the profile section.
#include <gtest/gtest.h>

#include <memory>

#include "SimTestSupport.h"
#include "sim/core/Board.h"
#include "sim/core/BoardBuilder.h"
#include "sim/core/BoardError.h"
#include "sim/core/ProfileError.h"
#include "sim/devices/PchGpio.h"
#include "sim/devices/SuperIo.h"

namespace {

using sim::Json;
using sim::SuperIo;

class SuperIoTest : public testing::Test {
  protected:
    void boot(const Json &profile) { board_ = sim::Board::fromProfile(profile); }
    void SetUp() override { boot(simtest::defaultProfile()); }

    SuperIo &chip() { return board_->component<SuperIo>(SuperIo::kComponentName); }
    uint8_t in(uint16_t port) { return uint8_t(*board_->driver().readPort(port, 1)); }
    void out(uint16_t port, uint8_t value) { ASSERT_TRUE(board_->driver().writePort(port, 1, value)); }

    void enter()
    {
        out(0x2E, 0x87);
        out(0x2E, 0x87);
    }
    void exitConfig() { out(0x2E, 0xAA); }
    // One configuration cycle as the plug-in makes it.
    uint8_t sioRead(uint8_t device, uint8_t index)
    {
        enter();
        out(0x2E, 0x07);
        out(0x2F, device);
        out(0x2E, index);
        uint8_t value = in(0x2F);
        exitConfig();
        return value;
    }
    void sioWrite(uint8_t device, uint8_t index, uint8_t value)
    {
        enter();
        out(0x2E, 0x07);
        out(0x2F, device);
        out(0x2E, index);
        out(0x2F, value);
        exitConfig();
    }
    void hwmWrite(uint8_t bank, uint8_t index, uint8_t value)
    {
        out(0x295, 0x4E);
        uint8_t old = in(0x296);
        out(0x295, 0x4E);
        out(0x296, uint8_t((old & 0xF0) | bank));
        out(0x295, index);
        out(0x296, value);
    }
    uint8_t hwmRead(uint8_t bank, uint8_t index)
    {
        out(0x295, 0x4E);
        uint8_t old = in(0x296);
        out(0x295, 0x4E);
        out(0x296, uint8_t((old & 0xF0) | bank));
        out(0x295, index);
        return in(0x296);
    }

    std::unique_ptr<sim::Board> board_;
};

TEST_F(SuperIoTest, ConfigurationPortsAnswerOnlyAfterTheTwoByteKey)
{
    EXPECT_EQ(in(0x2E), 0xFF);
    EXPECT_EQ(in(0x2F), 0xFF);
    out(0x2E, 0x20);
    out(0x2F, 0x55); // ignored: the chip is not in configuration mode
    EXPECT_FALSE(chip().inConfigMode());
    ASSERT_EQ(chip().violations().size(), 1u);

    out(0x2E, 0x87);
    out(0x2E, 0x20); // anything between breaks the key
    out(0x2E, 0x87);
    EXPECT_FALSE(chip().inConfigMode());
    out(0x2E, 0x87);
    EXPECT_TRUE(chip().inConfigMode());
    out(0x2E, 0x20);
    EXPECT_EQ(in(0x2F), 0xB5);
    out(0x2E, 0x21);
    EXPECT_EQ(in(0x2F), 0x61);
    out(0x2F, 0x00); // the chip id is read-only
    EXPECT_EQ(in(0x2F), 0x61);
    exitConfig();
    EXPECT_FALSE(chip().inConfigMode());
    EXPECT_EQ(in(0x2F), 0xFF);
}

TEST_F(SuperIoTest, LogicalDevicesHaveTheirOwnRegistersAndShareTheGlobalOnes)
{
    struct Case {
        uint8_t device, index, reset;
    } cases[] = {
        {0x07, 0x30, 0x00}, {0x07, 0xE8, 0xFF}, {0x08, 0x30, 0x00}, {0x08, 0xF9, 0x00}, {0x09, 0xF4, 0xFF},
        {0x0B, 0x30, 0x01}, {0x0B, 0x60, 0x02}, {0x0B, 0x61, 0x90}, {0x0D, 0xE1, 0x00}, {0x0D, 0xF0, 0x00},
        {0x07, 0x28, 0x10}, {0x0D, 0x2C, 0x08}, {0x07, 0x99, 0xFF}, {0x0A, 0x30, 0xFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.device) << "/" << int(c.index));
        EXPECT_EQ(sioRead(c.device, c.index), c.reset);
    }
    sioWrite(0x08, 0x30, 0x10);
    EXPECT_EQ(sioRead(0x08, 0x30), 0x10);
    EXPECT_EQ(sioRead(0x09, 0x30), 0x00) << "another device's activation register";
    sioWrite(0x0D, 0x28, 0x00);
    EXPECT_EQ(sioRead(0x07, 0x28), 0x00) << "0x20-0x2F are the chip's, whichever device is selected";
    EXPECT_EQ(sioRead(0x0D, 0x07), 0x0D);
    EXPECT_TRUE(chip().violations().empty());
}

TEST_F(SuperIoTest, GpioDataShowsDrivenInputsAndTheLatchOfOutputs)
{
    chip().driveInput(23, false);
    chip().driveInput(25, false);
    EXPECT_EQ(sioRead(0x09, 0xE1), 0xD7) << "group 2, every pin an input: pull-ups but pins 3 and 5";
    sioWrite(0x09, 0xE1, 0x0F);
    sioWrite(0x09, 0xE0, 0xF7); // pin 23 an output
    EXPECT_EQ(sioRead(0x09, 0xE1), 0xDF) << "bit 3 the latch (1), bit 5 still the driven low input";
    EXPECT_EQ(chip().pinDrive(23), SuperIo::PinDrive::Released) << "group 2 not activated";
    sioWrite(0x09, 0x30, 0x01);
    EXPECT_EQ(chip().pinDrive(23), SuperIo::PinDrive::High);
    EXPECT_EQ(chip().pinDrive(22), SuperIo::PinDrive::Released);
}

TEST_F(SuperIoTest, FanHeaderModeFollowsItsSelectAndEnablePinsAndShowsOnItsSensePad)
{
    // CPU header: mode-select pin 71 (group 7: device 0x07, bit 0x02, 0xE0/0xE1), mode-enable pin 3
    // (group 0: device 0x08, bit 0x02, 0xE0/0xE1), mode-sense PCH pad 0x08050010.
    using Drive = SuperIo::PinDrive;
    struct Case {
        Drive select, enable;
        SuperIo::FanMode mode;
    } cases[] = {
        {Drive::Released, Drive::Released, SuperIo::FanMode::Pwm}, // the PWM fan the profile plugs in
        {Drive::Low, Drive::Low, SuperIo::FanMode::Dc},            // the BIOS's DC mode
        {Drive::High, Drive::Released, SuperIo::FanMode::Pwm},     // its PWM mode
        {Drive::High, Drive::Low, SuperIo::FanMode::Dc},
        {Drive::Low, Drive::Released, SuperIo::FanMode::Dc},
        {Drive::Released, Drive::Low, SuperIo::FanMode::Dc},
    };
    auto drive = [&](uint8_t device, uint8_t mask, uint8_t bit, Drive d) {
        uint8_t active = *chip().configRegister(device, 0x30);
        uint8_t direction = *chip().configRegister(device, 0xE0);
        uint8_t data = *chip().configRegister(device, 0xE1);
        sioWrite(device, 0x30, uint8_t(active | mask));
        sioWrite(device, 0xE1, d == Drive::High ? uint8_t(data | bit) : uint8_t(data & ~bit));
        sioWrite(device, 0xE0, d == Drive::Released ? uint8_t(direction | bit) : uint8_t(direction & ~bit));
    };
    sim::PchGpio &pads = board_->component<sim::PchGpio>(sim::PchGpio::kComponentName);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.select) << "/" << int(c.enable));
        drive(0x07, 0x02, 0x02, c.select);
        drive(0x08, 0x02, 0x08, c.enable);
        EXPECT_EQ(chip().pinDrive(71), c.select);
        EXPECT_EQ(chip().pinDrive(3), c.enable);
        EXPECT_EQ(chip().fanHeaderMode(SuperIo::FanHeader::Cpu), c.mode);
        EXPECT_EQ(pads.inputLevel(0x08050010), c.mode == SuperIo::FanMode::Pwm);
    }
    EXPECT_FALSE(pads.inputLevel(0x08070011)) << "Chassis Fan 2 carries a DC fan";
}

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
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.bank) << "/" << int(c.index));
        EXPECT_EQ(hwmRead(c.bank, c.index), c.reset);
    }
}

TEST_F(SuperIoTest, SourceWritesOutsideTheProgrammingWindowAreViolations)
{
    hwmWrite(0x01, 0x00, 0x4B);
    ASSERT_EQ(chip().violations().size(), 1u);
    EXPECT_NE(chip().violations()[0].find("programming window closed"), std::string::npos);
    chip().clearViolations();
    sioWrite(0x07, 0x28, 0x00);
    hwmWrite(0x01, 0x00, 0x4B);
    hwmWrite(0x0C, 0x2F, 40);
    sioWrite(0x07, 0x28, 0x10);
    EXPECT_TRUE(chip().violations().empty());
    EXPECT_EQ(*chip().hwmRegister(0x01, 0x00), 0x4B);
}

TEST_F(SuperIoTest, WindowGivesTheBoardsReadingsInTheMonitorsRegisterForm)
{
    chip().setTemperature(SuperIo::Temperature::Cpu, 45);
    chip().setTemperature(SuperIo::Temperature::CpuPackage, -10);
    chip().setTemperature(SuperIo::Temperature::Motherboard, -64);
    chip().setTemperatureFault(SuperIo::Temperature::Vrm, 0xC5);
    chip().setFanRpm(SuperIo::Fan::Cpu, 1500);
    chip().setFanRpm(SuperIo::Fan::Chassis4, 165);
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
    chip().setRail(SuperIo::Rail::Vcore, 1336);
    EXPECT_EQ(chip().railReading(SuperIo::Rail::Vcore), 1332u) << "the nearest step: 151 reads 1341";

    EXPECT_THROW(chip().setTemperature(SuperIo::Temperature::Cpu, -60), sim::BoardError);
    EXPECT_THROW(chip().setTemperatureFault(SuperIo::Temperature::Cpu, 0xC8), sim::BoardError);
    EXPECT_THROW(chip().setRail(SuperIo::Rail::V3p3, 4100), sim::BoardError);
}

TEST_F(SuperIoTest, Msr198CarriesTheCoreVoltageInUnitsOf1Over8192Volt)
{
    chip().setRail(SuperIo::Rail::Vcore, 1000);
    EXPECT_EQ(board_->driver().readMsr(0x198), uint64_t(0x2000) << 32);
    chip().setRail(SuperIo::Rail::Vcore, 813);
    uint64_t units = *board_->driver().readMsr(0x198) >> 32;
    EXPECT_EQ((units * 1000 + 4096) / 8192, 813u);
    EXPECT_FALSE(board_->driver().writeMsr(0x198, 0));
}

TEST_F(SuperIoTest, FanWithACurveFollowsTheSourcesItsBankSelects)
{
    // Default board: the CPU fan 600 RPM at 30 °C to 2200 RPM at 80 °C, following the CPU sensor.
    struct Case {
        int cpu;
        uint32_t rpm;
    } cases[] = {{20, 600}, {30, 600}, {55, 1400}, {80, 2200}, {100, 2200}};
    for (const Case &c : cases) {
        chip().setTemperature(SuperIo::Temperature::Cpu, c.cpu);
        EXPECT_EQ(chip().fanRpm(SuperIo::Fan::Cpu), c.rpm) << c.cpu;
        EXPECT_EQ(chip().fanRpm(SuperIo::Fan::CpuOpt), 0u) << "no fan on that header";
    }
    EXPECT_EQ(in(0x0A3C) << 8 | in(0x0A3D), 2200);

    // Chassis Fan 1 (bank 0x01, 500-1400 RPM over 30-70 °C) pointed at its host temperature.
    sioWrite(0x07, 0x28, 0x00);
    hwmWrite(0x0C, 0x2F, 50);
    hwmWrite(0x01, 0x1F, 0x00);
    hwmWrite(0x01, 0x00, 0x4B);
    EXPECT_EQ(chip().fanRpm(SuperIo::Fan::Chassis1), 950u);
    // Then the hottest of the CPU, the VRM and nothing.
    chip().setTemperature(SuperIo::Temperature::Cpu, 40);
    chip().setTemperature(SuperIo::Temperature::Vrm, 60);
    hwmWrite(0x01, 0x00, 0x5C);
    hwmWrite(0x01, 0x1D, 0x03);
    hwmWrite(0x01, 0x1E, 0x1F);
    hwmWrite(0x01, 0x1F, 0x01);
    EXPECT_EQ(chip().fanRpm(SuperIo::Fan::Chassis1), 1175u);
    chip().setTemperatureFault(SuperIo::Temperature::Vrm, 0xC1);
    EXPECT_EQ(chip().fanRpm(SuperIo::Fan::Chassis1), 1400u) << "a faulted source runs the fan at full speed";
    hwmWrite(0x01, 0x1F, 0x00);
    hwmWrite(0x01, 0x00, 0x5F);
    EXPECT_EQ(chip().fanRpm(SuperIo::Fan::Chassis1), 1400u) << "no source at all: full speed too";
    // Bank 0x0B's host temperature has code 0x1F, and 0x0B there is nothing.
    chip().setFanCurve(SuperIo::Fan::Chassis4, {30, 500, 70, 1400});
    hwmWrite(0x0C, 0x3C, 70);
    hwmWrite(0x0B, 0x00, 0x5F);
    EXPECT_EQ(chip().fanRpm(SuperIo::Fan::Chassis4), 1400u);
    hwmWrite(0x0C, 0x3C, 30);
    EXPECT_EQ(chip().fanRpm(SuperIo::Fan::Chassis4), 500u);
    chip().setFanRpm(SuperIo::Fan::Chassis4, 900);
    EXPECT_EQ(chip().fanRpm(SuperIo::Fan::Chassis4), 900u) << "a set speed drops the curve";
}

TEST_F(SuperIoTest, FirmwareHoldingTheGlobalLockUsesTheChipUnderADriverThatSkipsTheLock)
{
    Json profile = simtest::defaultProfile();
    profile["acpi"]["globalLock"]["firmwareHoldsMs"] = 5;
    boot(profile);
    sioWrite(0x08, 0x30, 0x5A);
    EXPECT_NE(chip().configRegister(0x08, 0x30), 0x5A) << "the firmware left configuration mode under it";
    EXPECT_NE(sioRead(0x08, 0x30), 0x5A);
    EXPECT_GT(chip().firmwareCycles(), 0u);
    EXPECT_EQ(chip().selectedDevice(), 0x0B);
    EXPECT_EQ(chip().hwmSelect() & 0x0F, 0x00);

    board_->clock().sleep(5);
    uint64_t cycles = chip().firmwareCycles();
    sioWrite(0x08, 0x30, 0x5A);
    EXPECT_EQ(sioRead(0x08, 0x30), 0x5A);
    EXPECT_EQ(chip().firmwareCycles(), cycles) << "released: the firmware leaves the chip alone";
}

// Without the section, with only "present": false, or as the shipped overlay that keeps the
// default's settings of the chip but says it is absent (those settings then count as known).
TEST(SuperIoAbsent, EveryPortFloatsAndMsr198IsAbsent)
{
    for (const Json &section : {Json{{"present", false}}, Json(), Json("no-superio.json")}) {
        Json profile = simtest::defaultProfile();
        if (section.is_null())
            profile.erase("superIo");
        else if (section.is_object())
            profile["superIo"] = section;
        auto board =
            section.is_string()
                ? sim::Board::fromFile(std::string(ZL_SIM_PROFILE_DIR) + "/" + section.get<std::string>())
                : sim::Board::fromProfile(profile);
        EXPECT_EQ(board->find<SuperIo>(SuperIo::kComponentName), nullptr);
        for (uint16_t port : {0x2E, 0x2F, 0x295, 0x296, 0x0A00, 0x0A71, 0x0AFF}) {
            EXPECT_TRUE(board->driver().writePort(port, 1, 0x87));
            EXPECT_TRUE(board->driver().writePort(port, 1, 0x87));
            EXPECT_EQ(board->driver().readPort(port, 1), 0xFFu) << port;
        }
        EXPECT_EQ(board->driver().readMsr(0x198), std::nullopt);
    }
}

TEST(SuperIoProfile, BadValuesAreRefusedWithTheirKey)
{
    struct Case {
        const char *pointer;
        Json value;
        const char *key;
    } cases[] = {
        {"/superIo/temperatures/cpu", -60, "superIo.temperatures.cpu"},
        {"/superIo/temperatures/cpu", 128, "superIo.temperatures.cpu"},
        {"/superIo/temperatures/vrm", Json{{"fault", "0xC8"}}, "superIo.temperatures.vrm.fault"},
        {"/superIo/temperatures/gpu", 40, "superIo.temperatures.gpu"},
        {"/superIo/fans/cpu", 70000, "superIo.fans.cpu"},
        {"/superIo/fans/cpu/curve/toCelsius", 20, "superIo.fans.cpu.curve.toCelsius"},
        {"/superIo/voltages/3v3", 4100, "superIo.voltages.3v3"},
        {"/superIo/fanHeaders/cpu", "ac", "superIo.fanHeaders.cpu"},
        {"/superIo/gpioInputs", Json{{"18", 0}}, "superIo.gpioInputs.18"},
        {"/msrs/0x198", "0x0", "msrs.0x198"},
        {"/superIo/watchdog/elapsedMicroseconds", 1000000, "superIo.watchdog.elapsedMicroseconds"},
        {"/superIo/watchdog/unit", 1, "superIo.watchdog.unit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pointer);
        Json profile = simtest::defaultProfile();
        // A watchdog running in seconds with 5 left, as a board saved with it running holds it.
        profile["superIo"]["registers"] = {
            {"devices", {{"0x08", {{"0x30", "0x10"}, {"0xF9", "0x05"}}}, {"0x0D", {{"0xF0", "0x08"}}}}}};
        profile[Json::json_pointer(c.pointer)] = c.value;
        try {
            sim::Board::fromProfile(profile);
            ADD_FAILURE() << "accepted";
        } catch (const sim::ProfileError &e) {
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
        }
    }
}

TEST_F(SuperIoTest, SavedProfileKeepsTheReadingsAndTheRegistersAwayFromReset)
{
    chip().setTemperature(SuperIo::Temperature::Cpu, 72);
    chip().setTemperatureFault(SuperIo::Temperature::Vrm, 0xC3);
    chip().setFanRpm(SuperIo::Fan::Chassis3, 1234);
    chip().setRail(SuperIo::Rail::V12, 11904);
    chip().driveInput(52, false);
    sioWrite(0x07, 0x28, 0x00);
    hwmWrite(0x0C, 0x35, 41);
    hwmWrite(0x08, 0x00, 0x4B);
    sioWrite(0x09, 0xE0, 0xBF);

    boot(board_->profile());
    EXPECT_EQ(chip().temperature(SuperIo::Temperature::Cpu), 72);
    EXPECT_EQ(chip().temperatureFault(SuperIo::Temperature::Vrm), 0xC3);
    EXPECT_EQ(chip().fanRpm(SuperIo::Fan::Chassis3), 1234u);
    EXPECT_TRUE(chip().fanCurve(SuperIo::Fan::Cpu).has_value());
    EXPECT_EQ(chip().railSetting(SuperIo::Rail::V12), 11904u);
    EXPECT_FALSE(chip().inputLevel(52));
    EXPECT_EQ(chip().configRegister(0x07, 0x28), 0x00);
    EXPECT_EQ(chip().configRegister(0x09, 0xE0), 0xBF);
    EXPECT_EQ(chip().hwmRegister(0x0C, 0x35), 41);
    EXPECT_EQ(chip().hwmRegister(0x08, 0x00), 0x4B);
    EXPECT_EQ(chip().hwmSelect(), 0x88);
    EXPECT_EQ(chip().configRegister(0x0D, 0xE1), 0x00);
}

// The watchdog: logical device 0x08's enable (0x30 bit 4) and count (0xF9), device 0x0D's unit
// (0xF0 bit 3: seconds; clear: minutes), counting on the board's clock.
class SuperIoWatchdog : public SuperIoTest {
  protected:
    static constexpr uint64_t kSecond = 1000000;

    void arm(uint8_t count, bool seconds = true)
    {
        sioWrite(0x0D, 0xF0, seconds ? 0x08 : 0x00);
        sioWrite(0x08, 0x30, 0x12); // the watchdog and GPIO group 0
        sioWrite(0x08, 0xF9, count);
    }
    void advance(uint64_t micros) { board_->clock().advance(micros); }
    uint8_t count() { return *chip().configRegister(0x08, 0xF9); }
};

TEST_F(SuperIoWatchdog, CountsDownItsUnitsAndResetsTheBoardAndTheChipAtZero)
{
    struct Case {
        bool seconds;
        uint64_t unit;
    } cases[] = {{true, kSecond}, {false, 60 * kSecond}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds ? "seconds" : "minutes");
        boot(simtest::defaultProfile());
        // Registers away from reset, and a reading of the board model, which a reset leaves alone.
        sioWrite(0x07, 0x28, 0x00);
        sioWrite(0x09, 0xE0, 0xBF);
        hwmWrite(0x08, 0x00, 0x4B);
        chip().setTemperature(SuperIo::Temperature::Cpu, 72);
        arm(3, c.seconds);
        ASSERT_TRUE(chip().watchdog().running);
        EXPECT_EQ(chip().watchdog().unitMicroseconds, c.unit);

        advance(c.unit - 100); // the port cycles after the count's write took a few microseconds
        EXPECT_EQ(count(), 3);
        advance(100);
        EXPECT_EQ(count(), 2);
        advance(c.unit);
        EXPECT_EQ(count(), 1);
        EXPECT_EQ(board_->resetCount(), 0u);
        advance(c.unit);

        EXPECT_EQ(board_->resetCount(), 1u);
        EXPECT_FALSE(chip().watchdog().running);
        EXPECT_FALSE(board_->profile()["superIo"].contains("registers")) << "every register at reset";
        EXPECT_EQ(chip().configRegister(0x08, 0x30), 0x00);
        EXPECT_EQ(chip().configRegister(0x0D, 0xF0), 0x00);
        EXPECT_EQ(chip().configRegister(0x07, 0x28), 0x10);
        EXPECT_EQ(chip().hwmSelect(), 0x80);
        EXPECT_FALSE(chip().inConfigMode());
        EXPECT_EQ(chip().selectedDevice(), 0);
        EXPECT_EQ(chip().temperature(SuperIo::Temperature::Cpu), 72);
        EXPECT_EQ(sioRead(0x08, 0x30), 0x00) << "the chip still answers after its reset";

        advance(10 * c.unit);
        EXPECT_EQ(board_->resetCount(), 1u) << "stopped by its own reset";
    }
}

TEST_F(SuperIoWatchdog, AReloadRestartsTheUnitAndZeroOrTheEnableStopsIt)
{
    arm(2);
    advance(kSecond / 2);
    sioWrite(0x08, 0xF9, 2); // reloaded half a second in: the first unit ends a second later
    advance(kSecond / 2 + kSecond / 4);
    EXPECT_EQ(count(), 2);
    advance(kSecond / 2);
    EXPECT_EQ(count(), 1);

    sioWrite(0x08, 0xF9, 0);
    EXPECT_FALSE(chip().watchdog().running);
    advance(10 * kSecond);
    EXPECT_EQ(board_->resetCount(), 0u);
    EXPECT_EQ(count(), 0);

    // Without the enable the count stands; with it again a new unit starts.
    sioWrite(0x08, 0xF9, 1);
    sioWrite(0x08, 0x30, 0x02);
    EXPECT_FALSE(chip().watchdog().running);
    advance(10 * kSecond);
    EXPECT_EQ(count(), 1);
    sioWrite(0x08, 0x30, 0x12);
    EXPECT_TRUE(chip().watchdog().running);
    advance(kSecond - 100);
    EXPECT_EQ(board_->resetCount(), 0u);
    advance(100);
    EXPECT_EQ(board_->resetCount(), 1u);

    // From seconds to minutes mid-unit: the unit starts again, a minute long.
    arm(1);
    advance(kSecond / 2);
    sioWrite(0x0D, 0xF0, 0x00);
    advance(59 * kSecond);
    EXPECT_EQ(board_->resetCount(), 1u);
    advance(kSecond);
    EXPECT_EQ(board_->resetCount(), 2u);
}

// A later process loads the saved board: the count, the time gone of the running unit and the
// board's reset count carry over.
TEST_F(SuperIoWatchdog, CountAndResetsSurviveASaveAndLoad)
{
    arm(5);
    advance(2 * kSecond + kSecond / 4);
    ASSERT_EQ(count(), 3);
    uint64_t elapsed = chip().watchdog().elapsedMicroseconds;
    EXPECT_GE(elapsed, kSecond / 4);
    EXPECT_LT(elapsed, kSecond / 4 + 100);

    boot(board_->profile());
    EXPECT_EQ(board_->clock().now(), 0u) << "a new board, a new clock";
    ASSERT_TRUE(chip().watchdog().running);
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(chip().watchdog().elapsedMicroseconds, elapsed);
    advance(kSecond - elapsed);
    EXPECT_EQ(count(), 2);
    advance(2 * kSecond);
    EXPECT_EQ(board_->resetCount(), 1u);

    Json saved = board_->profile();
    EXPECT_EQ(saved["board"]["resets"], 1);
    EXPECT_FALSE(saved["superIo"].contains("watchdog"));
    boot(saved);
    EXPECT_EQ(board_->resetCount(), 1u);
    EXPECT_FALSE(chip().watchdog().running);
}

} // namespace
