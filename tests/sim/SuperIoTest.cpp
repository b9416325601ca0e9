// The Super I/O chip as a whole: the firmware's own use of the chip while it holds the global lock,
// a board without the chip, and the section saved and loaded again. Each function of the chip has
// its own tests beside it in superio/.
#include <gtest/gtest.h>

#include "tests/sim/superio/SuperIoTestSupport.h"

namespace {

using sim::Json;
using sim::SuperIo;
using superiotest::defaultProfile;
using superiotest::SuperIoTest;

TEST_F(SuperIoTest, FirmwareHoldingTheGlobalLockUsesTheChipUnderADriverThatSkipsTheLock)
{
    Json profile = defaultProfile();
    // The hold has to be in the profile before the boot. These tests reach the ports without
    // taking the lock, so their cycles mix with the firmware's during those 5 ms.
    profile["acpi"]["globalLock"]["firmwareHoldsMs"] = 5;
    boot(profile);
    sioWrite(0x08, 0x30, 0x5A);
    EXPECT_NE(chip().configRegister(0x08, 0x30), 0x5A) << "the firmware left configuration mode under it";
    EXPECT_NE(sioRead(0x08, 0x30), 0x5A);
    EXPECT_GT(chip().firmwareCycles(), 0u);
    // The device and bank left selected are the firmware's, not the 0x08 the test asked for.
    EXPECT_EQ(chip().selectedDevice(), 0x0B);
    EXPECT_EQ(chip().hwmSelect() & 0x0F, 0x00);

    // Moves the board's clock past the hold. The cycle count is taken afterwards, so any later
    // firmware access would show as a difference.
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
    // The type of each entry picks the case: an object replaces the section, null removes it, and
    // a string names a profile file to load.
    for (const Json &section : {Json{{"present", false}}, Json(), Json("no-superio.json")}) {
        Json profile = defaultProfile();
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
            // Two writes of 0x87 would open a chip that is there. Here they succeed as port
            // writes, yet the port still reads 0xFF.
            EXPECT_TRUE(board->driver().writePort(port, 1, 0x87));
            EXPECT_TRUE(board->driver().writePort(port, 1, 0x87));
            EXPECT_EQ(board->driver().readPort(port, 1), 0xFFu) << port;
        }
        EXPECT_EQ(board->driver().readMsr(0x198), std::nullopt);
    }
}

// Changes readings, a pin level and registers, then boots a second board from the first one's
// profile. What was left alone has to come back as well: the CPU fan keeps its curve, and device
// 0x0D's 0xE1 its reset value.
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
    // The bank select is saved too: 0x80 with bank 0x08 from the last monitor write.
    EXPECT_EQ(chip().hwmSelect(), 0x88);
    EXPECT_EQ(chip().configRegister(0x0D, 0xE1), 0x00);
}

} // namespace
