// The fan controller: each header's mode from its pins and on its sense pad, the source registers
// the programming window guards, the fans' curves over the sources their banks select, and the
// section's "fanHeaders" and "fans".
#include <gtest/gtest.h>

#include "sim/devices/PchGpio.h"
#include "tests/sim/superio/SuperIoTestSupport.h"

namespace {

using sim::SuperIo;
using superiotest::expectRefused;
using superiotest::SuperIoTest;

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

TEST(SuperIoProfile, BadFanValuesAreRefusedWithTheirKey)
{
    expectRefused({
        {"/superIo/fans/cpu", 70000, "superIo.fans.cpu"},
        {"/superIo/fans/cpu/curve/toCelsius", 20, "superIo.fans.cpu.curve.toCelsius"},
        {"/superIo/fanHeaders/cpu", "ac", "superIo.fanHeaders.cpu"},
    });
}

} // namespace
