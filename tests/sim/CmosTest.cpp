/*
 * Drives the CMOS index and data ports, 0x70 and 0x71, mostly through the port calls a program
 * would use, and checks the bytes that come back. Most tests boot a board first, because the port
 * calls act on the board that is current. The index written last stays selected, so each data
 * access depends on the index write before it. Other cases cover saving to a profile file and
 * loading the 128 bytes from profile rows.
 */
#include "sim/devices/Cmos.h"

#include <gtest/gtest.h>

#include "SimTestSupport.h"
#include "sim/core/ProfileError.h"
#include "sim/standins/BoardInstance.h"
#include "zl/zlio.h"
#include "zlsim/control.h"

namespace {

// Selects the index with bit 7 clear, so a call also unmasks NMI and changes the selected index.
uint32_t readCmos(uint8_t index)
{
    // Starts at a value no single byte can equal, so a read that stores nothing fails the
    // comparison.
    uint32_t value = 0xDEAD;
    SetPortVal(0x70, index, 1);
    GetPortVal(0x71, &value, 1);
    return value;
}

TEST(Cmos, NmiMaskBitIsNotPartOfTheIndex)
{
    sim::boot(simtest::smallProfile());
    // Writes 0xEE: the low seven bits select 0x6E and bit 7 sets the NMI mask.
    SetPortVal(0x70, 0x80 | 0x6E, 1);
    SetPortVal(0x71, 0xA5, 1);
    auto &cmos = sim::board().component<sim::Cmos>(sim::Cmos::kComponentName);
    EXPECT_EQ(cmos.byte(0x6E), 0xA5);
    EXPECT_TRUE(cmos.nmiMasked());
    EXPECT_EQ(readCmos(0x6E), 0xA5u); // same byte with the mask clear
    EXPECT_FALSE(cmos.nmiMasked());
    EXPECT_EQ(readCmos(0x6F), 0u);
}

TEST(Cmos, WordAccessReachesIndexAndDataInOneGo)
{
    sim::Cmos cmos;
    cmos.write(0x70, 2, 0x3C78); // index 0x78, data 0x3C
    EXPECT_EQ(cmos.byte(0x78), 0x3C);
    EXPECT_EQ(cmos.read(0x70, 2), 0x3C78u);
}

TEST(Cmos, ContentsSurviveSaveAndASecondBoot)
{
    sim::Json profile = simtest::smallProfile();
    simtest::TempProfile file(profile);
    char error[256];
    ASSERT_EQ(ZlsimBoot(file.path().c_str(), error, sizeof error), 1) << error;
    SetPortVal(0x70, 0x78, 1);
    SetPortVal(0x71, 0x5A, 1);
    SetPortVal(0x70, 0x00, 1);
    SetPortVal(0x71, 0x42, 1);
    ASSERT_EQ(ZlsimSave(error, sizeof error), 1) << error;

    // Booting without a file in between replaces the running board, so the values read after the
    // next boot must come from the saved file.
    ASSERT_EQ(ZlsimBoot(nullptr, error, sizeof error), 1) << error;
    EXPECT_NE(readCmos(0x78), 0x5Au);
    ASSERT_EQ(ZlsimBoot(file.path().c_str(), error, sizeof error), 1) << error;
    EXPECT_EQ(readCmos(0x78), 0x5Au);
    EXPECT_EQ(readCmos(0x00), 0x42u);
    // The rest of the profile is kept as it was.
    EXPECT_EQ(sim::board().name(), "test board");
    EXPECT_EQ(sim::board().profile()["memory"], profile["memory"]);
}

TEST(Cmos, SavingTheEmbeddedDefaultChangesNothing)
{
    char error[256];
    ASSERT_EQ(ZlsimBoot(nullptr, error, sizeof error), 1) << error;
    SetPortVal(0x70, 0x10, 1);
    SetPortVal(0x71, 0x99, 1);
    EXPECT_EQ(ZlsimSave(error, sizeof error), 1);
    ASSERT_EQ(ZlsimBoot(nullptr, error, sizeof error), 1) << error;
    EXPECT_EQ(readCmos(0x10), 0u);
}

TEST(Cmos, SeededFromTheProfileRows)
{
    sim::Json profile = simtest::smallProfile();
    profile["cmos"]["ram"] = sim::Json::array();
    for (int row = 0; row < 8; row++)
        profile["cmos"]["ram"].push_back(row == 7 ? "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E FF"
                                                  : "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    sim::boot(profile);
    // Row 7 starts at index 0x70, so 0x7A is its eleventh byte, 0A, and 0x7F its last, FF.
    EXPECT_EQ(readCmos(0x7A), 0x0Au);
    EXPECT_EQ(readCmos(0x7F), 0xFFu);
}

TEST(Cmos, BadRowsAreProfileErrors)
{
    // The last two rows have the right count of 16 entries, so only the bad digit or the value
    // above FF can reject them.
    const char *rows[] = {
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",       // 15 bytes
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", // 17 bytes
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 G0",
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 100",
    };
    for (const char *bad : rows) {
        SCOPED_TRACE(bad);
        sim::Json profile = simtest::smallProfile();
        profile["cmos"]["ram"] = sim::Json::array();
        for (int row = 0; row < 8; row++)
            profile["cmos"]["ram"].push_back(row == 3 ? bad
                                                      : "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
        try {
            sim::Board::fromProfile(profile, "bad.json");
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const sim::ProfileError &e) {
            EXPECT_NE(std::string(e.what()).find("bad.json: key cmos.ram[3]"), std::string::npos) << e.what();
        }
    }
}

} // namespace
