// The configuration space through ports 0x2E/0x2F: the two-byte key that enters configuration mode,
// the chip's global registers and the logical devices' own, as the plug-in's cycles reach them.
#include <gtest/gtest.h>

#include "tests/sim/superio/SuperIoTestSupport.h"

namespace {

using superiotest::SuperIoTest;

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

} // namespace
