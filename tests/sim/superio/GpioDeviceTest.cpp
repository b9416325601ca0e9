// The Super I/O's GPIO groups: what a data register reads for input and output pins, when a pin
// drives the board, and the section's "gpioInputs".
#include <gtest/gtest.h>

#include "tests/sim/superio/SuperIoTestSupport.h"

namespace {

using sim::Json;
using sim::SuperIo;
using superiotest::expectRefused;
using superiotest::SuperIoTest;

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

TEST(SuperIoProfile, BadGpioInputsAreRefusedWithTheirKey)
{
    expectRefused({
        {"/superIo/gpioInputs", Json{{"18", 0}}, "superIo.gpioInputs.18"},
    });
}

} // namespace
