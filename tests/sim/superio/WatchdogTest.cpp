// The watchdog: it counts down its units on the board's clock and resets the board and the chip at
// zero, a reload, a zero and the enable, the section's "watchdog", and a save and load while it runs.
#include <gtest/gtest.h>

#include "tests/sim/superio/SuperIoTestSupport.h"

namespace {

using sim::Json;
using sim::SuperIo;
using superiotest::defaultProfile;
using superiotest::expectRefused;
using superiotest::SuperIoTest;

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
        boot(defaultProfile());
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

TEST(SuperIoProfile, BadWatchdogValuesAreRefusedWithTheirKey)
{
    expectRefused({
        {"/superIo/watchdog/elapsedMicroseconds", 1000000, "superIo.watchdog.elapsedMicroseconds"},
        {"/superIo/watchdog/unit", 1, "superIo.watchdog.unit"},
    });
}

} // namespace
