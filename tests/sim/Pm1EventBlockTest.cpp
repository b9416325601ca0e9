// The PM1a event block as the plug-in reaches it through the board's I/O space: the PM1
// status register at PM1a (write-one-to-clear), the PM1 enable register at PM1a+2 (GBL_EN, bit 21
// of a 32-bit read at PM1a), and the chipset's release register at PM1a+0x30 (bit 7), by byte, word
// and double word.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SimTestSupport.h"
#include "sim/core/BoardBuilder.h"
#include "sim/core/ProfileError.h"
#include "sim/devices/Pm1EventBlock.h"

namespace {

using sim::Json;
using sim::Pm1EventBlock;

constexpr uint16_t kPm1a = 0x1800;
constexpr uint16_t kEnable = kPm1a + 2;
constexpr uint16_t kRelease = kPm1a + 0x30;
constexpr uint32_t kGblEnBit21 = 1u << 21;

// PM1 status bits (ACPI "PM1 Event Grouping"); GBL_STS is simtest::kGblSts.
constexpr uint16_t kTmrSts = 0x0001;
constexpr uint16_t kPwrbtnSts = 0x0100;
constexpr uint16_t kWakSts = 0x8000;

class Pm1EventBlockTest : public testing::Test {
  protected:
    uint32_t in(uint16_t port, unsigned width)
    {
        sim::IoSpace::ReadResult r = board->io().read(port, width);
        EXPECT_TRUE(r.claimed) << "port 0x" << std::hex << port;
        return r.value;
    }
    void out(uint16_t port, unsigned width, uint32_t value)
    {
        EXPECT_TRUE(board->io().write(port, width, value)) << "port 0x" << std::hex << port;
    }

    std::unique_ptr<sim::Board> board =
        sim::BoardBuilder::build(simtest::defaultProfile(), "test profile", "");
    Pm1EventBlock &pm1 = board->component<Pm1EventBlock>(Pm1EventBlock::kComponentName);
};

TEST_F(Pm1EventBlockTest, ThirtyTwoBitReadAtPm1aHoldsTheEnableRegisterInItsHighWord)
{
    EXPECT_EQ(pm1.base(), kPm1a);
    // Reset: GBL_EN set (the firmware enabled the global lock's SCI), no status bit.
    EXPECT_EQ(in(kPm1a, 4), kGblEnBit21);

    pm1.raiseStatus(simtest::kGblSts);
    EXPECT_EQ(in(kPm1a, 4), kGblEnBit21 | simtest::kGblSts);

    pm1.setEnable(0);
    EXPECT_EQ(in(kPm1a, 4), simtest::kGblSts) << "GBL_EN clear: bit 21 clear";
    out(kEnable, 1, 0x20);
    EXPECT_EQ(in(kPm1a, 4) & kGblEnBit21, kGblEnBit21);
}

TEST_F(Pm1EventBlockTest, StatusBitsAreWriteOneToClear)
{
    struct Case {
        const char *name;
        uint16_t port;
        unsigned width;
        uint32_t value;
        uint16_t statusAfter;
    };
    const uint16_t set = kTmrSts | simtest::kGblSts | kPwrbtnSts | kWakSts;
    const Case cases[] = {
        {"byte 0 leaves all", kPm1a, 1, 0x00, set},
        {"word 0 leaves all", kPm1a, 2, 0x0000, set},
        {"GBL_STS by byte", kPm1a, 1, 0x20, uint16_t(set & ~simtest::kGblSts)},
        {"GBL_STS by word", kPm1a, 2, 0x0020, uint16_t(set & ~simtest::kGblSts)},
        {"GBL_STS by dword", kPm1a, 4, 0x00200020, uint16_t(set & ~simtest::kGblSts)}, // GBL_EN kept
        {"TMR_STS", kPm1a, 1, 0x01, uint16_t(set & ~kTmrSts)},
        {"PWRBTN_STS by high byte", kPm1a + 1, 1, 0x01, uint16_t(set & ~kPwrbtnSts)},
        {"WAK_STS by word", kPm1a, 2, 0x8000, uint16_t(set & ~kWakSts)},
        {"a clear bit written 1 stays clear", kPm1a, 1, 0x02, set},
        {"all ones clears all", kPm1a, 2, 0xFFFF, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        out(kPm1a, 2, 0xFFFF);
        pm1.raiseStatus(set);
        ASSERT_EQ(pm1.status(), set);
        out(c.port, c.width, c.value);
        EXPECT_EQ(pm1.status(), c.statusAfter);
        EXPECT_EQ(in(kPm1a, 2), c.statusAfter);
        EXPECT_EQ(pm1.enable(), Pm1EventBlock::kGlobalEnable) << "the enable register is not touched";
    }

    // The release's read-modify-write (PM1a OR 0x20) writes back every set bit of the byte, so it
    // clears them all, GBL_STS among them.
    pm1.raiseStatus(set);
    out(kPm1a, 1, in(kPm1a, 1) | 0x20);
    EXPECT_EQ(pm1.status(), kPwrbtnSts | kWakSts);
}

TEST_F(Pm1EventBlockTest, EnableRegisterReadsBackWhatIsWritten)
{
    struct Case {
        const char *name;
        uint16_t port;
        unsigned width;
        uint32_t value;
        uint16_t enableAfter;
    };
    const Case cases[] = {
        {"low byte", kEnable, 1, 0x21, 0x0021},
        {"high byte", kEnable + 1, 1, 0x01, 0x0120},
        {"word", kEnable, 2, 0xABCD, 0xABCD},
        {"zero", kEnable, 2, 0x0000, 0x0000},
        {"high word of a dword at PM1a", kPm1a, 4, 0x53210000, 0x5321},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pm1.setEnable(Pm1EventBlock::kGlobalEnable);
        pm1.raiseStatus(simtest::kGblSts);
        out(c.port, c.width, c.value);
        EXPECT_EQ(pm1.enable(), c.enableAfter);
        EXPECT_EQ(in(kEnable, 2), c.enableAfter);
        EXPECT_EQ(in(kEnable, 1), c.enableAfter & 0xFFu);
        EXPECT_EQ(in(kEnable + 1, 1), uint32_t(c.enableAfter >> 8));
        EXPECT_EQ(in(kPm1a, 4), uint32_t(c.enableAfter) << 16 | simtest::kGblSts) << "status untouched";
    }
}

TEST_F(Pm1EventBlockTest, ReleaseRegisterTakesBit7AsACommandAndKeepsTheOtherBits)
{
    EXPECT_EQ(in(kRelease, 1), 0u);

    board->clock().advance(1000);
    const uint64_t before = board->clock().now();
    // The release's read-modify-write: PM1a+0x30 OR 0x80.
    out(kRelease, 1, in(kRelease, 1) | Pm1EventBlock::kReleaseBit);
    EXPECT_EQ(in(kRelease, 1), 0u) << "the release bit reads 0";

    out(kRelease, 1, 0x85);
    EXPECT_EQ(pm1.releaseRegister(), 0x05);
    EXPECT_EQ(in(kRelease, 1), 0x05u);
    out(kRelease, 1, 0x03);
    EXPECT_EQ(in(kRelease, 1), 0x03u);

    // Every access is recorded with its virtual time: the first read, then read/write pairs.
    const auto &accesses = pm1.releaseRegisterAccesses();
    struct Expected {
        bool write;
        uint8_t value;
    };
    const Expected expected[] = {{false, 0x00}, {false, 0x00}, {true, 0x80}, {false, 0x00},
                                 {true, 0x85},  {false, 0x05}, {true, 0x03}, {false, 0x03}};
    ASSERT_EQ(accesses.size(), std::size(expected));
    for (std::size_t i = 0; i < accesses.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(accesses[i].write, expected[i].write);
        EXPECT_EQ(accesses[i].value, expected[i].value);
        if (i > 0) {
            EXPECT_GT(accesses[i].time, accesses[i - 1].time) << "a bus cycle apart";
        }
    }
    EXPECT_GT(accesses[1].time, before);
    // The release register has nothing to do with the PM1 registers.
    EXPECT_EQ(in(kPm1a, 4), kGblEnBit21);
}

TEST_F(Pm1EventBlockTest, WideAccessesWalkTheRegistersByteByByte)
{
    pm1.raiseStatus(0x8121);
    pm1.setEnable(0x0320);
    struct Case {
        uint16_t port;
        unsigned width;
        uint32_t value;
    };
    const Case cases[] = {
        {kPm1a, 1, 0x21},           {kPm1a + 1, 1, 0x81},      {kEnable, 1, 0x20},   {kEnable + 1, 1, 0x03},
        {kPm1a, 2, 0x8121},         {kPm1a + 1, 2, 0x2081},    {kEnable, 2, 0x0320}, {kPm1a, 4, 0x03208121},
        {kPm1a + 1, 4, 0xFF032081}, // past PM1a+3 the bus floats
        {kRelease, 2, 0xFF00},      {kRelease, 4, 0xFFFFFF00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "port 0x" << std::hex << c.port << " width " << c.width);
        EXPECT_EQ(in(c.port, c.width), c.value);
    }
    // Ports around the block that it does not decode.
    for (uint16_t port :
         {uint16_t(kPm1a - 1), uint16_t(kPm1a + 4), uint16_t(kRelease - 1), uint16_t(kRelease + 1)})
        EXPECT_FALSE(board->io().read(port, 1).claimed) << std::hex << port;

    // A dword write at PM1a clears status bits by its low word and sets the enable register from its
    // high word.
    out(kPm1a, 4, 0x00200001);
    EXPECT_EQ(pm1.status(), 0x8120);
    EXPECT_EQ(pm1.enable(), 0x0020);
}

TEST(Pm1EventBlockProfile, BaseAndResetValuesComeFromTheProfile)
{
    Json profile = simtest::defaultProfile();
    profile["acpi"]["pm1"] = {{"eventBlock", "0x0400"}, {"status", "0x0020"}, {"enable", "0x0000"}};
    std::unique_ptr<sim::Board> board = sim::BoardBuilder::build(profile, "test profile", "");
    EXPECT_EQ(board->io().read(0x0400, 4).value, 0x00000020u) << "GBL_STS set, GBL_EN clear";
    EXPECT_FALSE(board->io().read(kPm1a, 4).claimed);
    board->io().write(0x0400 + 0x30, 1, 0x81);
    EXPECT_EQ(board->io().read(0x0400 + 0x30, 1).value, 0x01u);

    profile["acpi"]["pm1"] = {{"eventBlock", "0xFFE0"}}; // no room for the release register
    EXPECT_THROW(sim::BoardBuilder::build(profile, "test profile", ""), sim::ProfileError);
}

} // namespace
