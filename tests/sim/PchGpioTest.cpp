// The PCH GPIO pads in the sideband window at 0xE0000000: where each pad's configuration lies, DW0
// and DW1 as the plug-in reads and changes them one page mapping at a time, and the input level the
// board drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "PageAccess.h"
#include "SimTestSupport.h"
#include "sim/core/BoardBuilder.h"
#include "sim/core/BoardError.h"
#include "sim/core/ProfileError.h"
#include "sim/devices/PchGpio.h"
#include "sim/standins/BoardInstance.h"

namespace {

using sim::Json;
using sim::PchGpio;
using simtest::readPhys;
using simtest::writePhys;

class PchGpioTest : public testing::Test {
  protected:
    void SetUp() override { sim::boot(simtest::defaultProfile(), "default profile"); }

    static PchGpio &gpio() { return sim::board().component<PchGpio>(PchGpio::kComponentName); }

    // The byte-wide read-modify-write of the pad's DW0 bits 15-8 or 7-0 that the plug-in makes.
    static void modify(uint32_t address, uint8_t set, uint8_t clear)
    {
        writePhys<uint8_t>(address, uint8_t((readPhys<uint8_t>(address) | set) & ~clear));
    }
};

TEST(PchGpioGroups, CommunitiesHoldTheirGroupsWithoutOverlap)
{
    for (uint8_t port = 0x69; port <= 0x6E; port++) {
        SCOPED_TRACE(testing::Message() << "port 0x" << std::hex << int(port));
        std::vector<std::pair<unsigned, unsigned>> ranges;
        for (const PchGpio::Group &g : PchGpio::kGroups) {
            if (g.portId == port)
                ranges.emplace_back(g.padConfigOffset, g.padConfigOffset + g.padCount * 16u);
        }
        ASSERT_FALSE(ranges.empty());
        std::sort(ranges.begin(), ranges.end());
        for (std::size_t i = 1; i < ranges.size(); i++)
            EXPECT_LE(ranges[i - 1].second, ranges[i].first);
        EXPECT_LE(ranges.back().second, PchGpio::kPortWindow);
    }
    EXPECT_TRUE(PchGpio::exists(0x08000018)); // group 0 has 25 pads
    EXPECT_FALSE(PchGpio::exists(0x08000019));
    EXPECT_TRUE(PchGpio::exists(0x080C0053));  // group 12 has 84
    EXPECT_FALSE(PchGpio::exists(0x08140000)); // groups 0-19
}

TEST_F(PchGpioTest, BoardPadsLieAtTheirConfigurationAddresses)
{
    // Address = 0xE0000000 + port id * 0x10000 + group offset + pad * 16.
    struct Case {
        uint32_t pad;
        uint32_t address;
        uint32_t dw0; // as the default profile seeds it
        const char *name;
    } cases[] = {
        {0x08000013, 0xE06E0830, 0x100, "PCH core voltage select"},
        {0x08000014, 0xE06E0840, 0x100, "CPU 1.8V small rail select"},
        {0x08000015, 0xE06E0850, 0x100, "PCH 1.05V primary voltage select"},
        {0x08010008, 0xE06E0910, 0x102, "Chassis Fan 4 mode sense"},
        {0x08050010, 0xE06D0800, 0x102, "CPU Fan mode sense"},
        {0x08050015, 0xE06D0850, 0x102, "AIO Pump mode sense"},
        {0x08070011, 0xE06D0A10, 0x100, "Chassis Fan 2 mode sense"},
        {0x080B0009, 0xE06B0920, 0x102, "Chassis Fan 3 mode sense"},
        {0x080B000D, 0xE06B0960, 0x102, "Chassis Fan 1 mode sense"},
        {0x08110015, 0xE0690850, 0x100, "PCH 1.8V primary voltage select"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "pad 0x" << std::hex << c.pad);
        EXPECT_EQ(gpio().padAddress(c.pad), c.address);
        EXPECT_EQ(gpio().name(c.pad), c.name);
        EXPECT_EQ(readPhys<uint32_t>(c.address), c.dw0);
        EXPECT_EQ(readPhys<uint32_t>(c.address + 4), 0u);
        EXPECT_EQ(gpio().inputLevel(c.pad), (c.dw0 & PchGpio::kInputLevel) != 0);
    }
    // A pad the profile does not list has the reset configuration: both buffers off.
    EXPECT_EQ(readPhys<uint32_t>(uint32_t(gpio().padAddress(0x08000000))), PchGpio::kResetDw0);
    EXPECT_THROW(gpio().padAddress(0x08000019), sim::BoardError);
}

TEST_F(PchGpioTest, DirectionAndOutputLevelReadBackAsWritten)
{
    const uint32_t pad = 0x08000014;
    const uint32_t dw0 = 0xE06E0840;
    ASSERT_EQ(readPhys<uint32_t>(dw0), 0x100u); // released: transmitter off, receiver on

    // Drive high: output enabled and input disabled in bits 15-8, then the level in bits 7-0.
    modify(dw0 + 1, 0x02, 0x01);
    modify(dw0, 0x01, 0);
    EXPECT_EQ(readPhys<uint32_t>(dw0), 0x201u);
    EXPECT_TRUE(gpio().outputEnabled(pad));
    EXPECT_FALSE(gpio().inputEnabled(pad));
    EXPECT_TRUE(gpio().outputLevel(pad));

    // Release again: bits 15-8 back to output disabled, input enabled; the level bit stays.
    modify(dw0 + 1, 0x01, 0x02);
    EXPECT_EQ(readPhys<uint32_t>(dw0), 0x101u);
    EXPECT_FALSE(gpio().outputEnabled(pad));
    EXPECT_TRUE(gpio().inputEnabled(pad));

    // Pad mode, reset and termination fields hold what is written, in DW0 and DW1.
    writePhys<uint32_t>(dw0, 0x44000C00);
    writePhys<uint32_t>(dw0 + 4, 0x00003C20);
    EXPECT_EQ(gpio().dw0(pad), 0x44000C00u);
    EXPECT_EQ(readPhys<uint32_t>(dw0 + 4), 0x00003C20u);
    gpio().writeDw1(pad, 0x12);
    EXPECT_EQ(readPhys<uint32_t>(dw0 + 4), 0x12u);

    // Neighbouring pads are untouched.
    EXPECT_EQ(readPhys<uint32_t>(dw0 - 16), 0x100u);
    EXPECT_EQ(readPhys<uint32_t>(dw0 + 16), 0x100u);
}

TEST_F(PchGpioTest, InputLevelIsWhatTheBoardDrives)
{
    const uint32_t pad = 0x08070011; // Chassis Fan 2 mode sense, low in the profile
    const auto dw0 = uint32_t(gpio().padAddress(pad));
    EXPECT_EQ(readPhys<uint8_t>(dw0) & PchGpio::kInputLevel, 0);

    gpio().driveInput(pad, true);
    EXPECT_TRUE(gpio().inputLevel(pad));
    EXPECT_EQ(readPhys<uint32_t>(dw0), 0x102u);

    // Software cannot change it: a store of bit 1 (or of its absence) is undone, the rest kept.
    writePhys<uint8_t>(dw0, 0x01);
    EXPECT_EQ(readPhys<uint32_t>(dw0), 0x103u);
    gpio().driveInput(pad, false);
    writePhys<uint8_t>(dw0, 0x03);
    EXPECT_EQ(readPhys<uint32_t>(dw0), 0x101u);
    gpio().writeDw0(pad, 0x302);
    EXPECT_EQ(gpio().dw0(pad), 0x300u);
    EXPECT_FALSE(gpio().inputLevel(pad));
}

TEST_F(PchGpioTest, BytesOutsideThePadsReadZeroAndIgnoreWrites)
{
    // Ahead of group 0, just past the last pad of community 0x6E (group 4) and of 0x6B (group 12), and
    // the end of community 0x69's block.
    const uint32_t addresses[] = {0xE06E0000, 0xE06E06FC, 0xE06E0CF0, 0xE06B0F50, 0xE069FFFC};
    for (uint32_t address : addresses) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << address);
        EXPECT_EQ(readPhys<uint32_t>(address), 0u);
        writePhys<uint32_t>(address, 0xFFFFFFFF);
        EXPECT_EQ(readPhys<uint32_t>(address), 0u);
    }
    // The last pad of group 4 ends right before 0xCF0 and keeps its stores.
    writePhys<uint32_t>(0xE06E0CE4, 0x55);
    EXPECT_EQ(readPhys<uint32_t>(0xE06E0CE4), 0x55u);
}

TEST_F(PchGpioTest, ProfileGivesPadConfigurationAndInput)
{
    Json profile = simtest::defaultProfile();
    profile["pchGpio"]["pads"] = Json::parse(R"({
        "0x08000014": {"dw0": "0x00000201", "dw1": "0x00001000"},
        "0x08050010": {"input": 1},
        "0x080B0009": {"dw0": "0x00000102", "input": 1}
    })");
    sim::boot(profile, "test profile");
    EXPECT_EQ(readPhys<uint32_t>(0xE06E0840), 0x201u);
    EXPECT_EQ(readPhys<uint32_t>(0xE06E0844), 0x1000u);
    EXPECT_EQ(readPhys<uint32_t>(0xE06D0800), PchGpio::kResetDw0 | PchGpio::kInputLevel);
    EXPECT_TRUE(gpio().inputLevel(0x080B0009));
    EXPECT_EQ(readPhys<uint32_t>(0xE06B0920), 0x102u);
}

TEST(PchGpioProfile, BadPadsAreRefusedNamingTheKey)
{
    struct Case {
        const char *pads;
        const char *key;
    } cases[] = {
        {R"({"0x08000019": {}})", "pchGpio.pads.0x08000019"}, // group 0 has 25 pads
        {R"({"0x08140000": {}})", "pchGpio.pads.0x08140000"}, // no group 20
        {R"({"GPP_A1": {}})", "pchGpio.pads.GPP_A1"},         // not a number
        {R"({"0x08000014": {"dw0": "0x100", "input": 1}})", "pchGpio.pads.0x08000014.input"},
        {R"({"0x08000014": {"input": 2}})", "pchGpio.pads.0x08000014.input"},
        {R"({"0x08000014": {}, "0x00000014": {}})", "pchGpio.pads.0x00000014"}, // one pad twice
        {R"({"0x08000014": 1})", "pchGpio.pads.0x08000014"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pads);
        Json profile = simtest::defaultProfile();
        profile["pchGpio"]["pads"] = Json::parse(c.pads);
        try {
            sim::BoardBuilder::build(profile, "bad profile", "");
            ADD_FAILURE() << "the board was built";
        } catch (const sim::ProfileError &e) {
            EXPECT_NE(std::string(e.what()).find(std::string("key ") + c.key + ":"), std::string::npos)
                << e.what();
        }
    }
    Json profile = simtest::defaultProfile();
    profile["pchGpio"]["sidebandBase"] = "0xE0010000";
    EXPECT_THROW(sim::BoardBuilder::build(profile, "bad profile", ""), sim::ProfileError);
}

// A direction and level set by software go back into the profile, and only the pads that changed.
TEST(PchGpioProfile, ChangedPadsAreSavedAndComeBack)
{
    Json profile = simtest::defaultProfile();
    auto board = sim::BoardBuilder::build(profile, "default profile", "");
    PchGpio &pads = board->component<PchGpio>(PchGpio::kComponentName);
    pads.writeDw0(0x08000013, 0x0201);     // listed: the PCH core rail's pad, driven high
    pads.writeDw1(0x08010002, 0x0000003C); // not listed before
    Json saved = board->profile();

    const Json &entries = saved["pchGpio"]["pads"];
    EXPECT_EQ(entries["0x08000013"]["dw0"], "0x00000201");
    EXPECT_EQ(entries["0x08000013"]["name"], "PCH core voltage select");
    EXPECT_EQ(entries["0x08010002"], (Json{{"dw1", "0x0000003C"}}))
        << "a new entry holds what differs from reset";
    Json unchanged = saved;
    unchanged["pchGpio"]["pads"].erase("0x08010002");
    unchanged["pchGpio"]["pads"]["0x08000013"]["dw0"] = profile["pchGpio"]["pads"]["0x08000013"]["dw0"];
    EXPECT_EQ(unchanged["pchGpio"], profile["pchGpio"]) << "no other pad's entry changes";

    auto again = sim::BoardBuilder::build(saved, "saved profile", "");
    PchGpio &back = again->component<PchGpio>(PchGpio::kComponentName);
    EXPECT_TRUE(back.outputEnabled(0x08000013) && back.outputLevel(0x08000013));
    EXPECT_EQ(back.dw1(0x08010002), 0x3Cu);
    EXPECT_EQ(back.dw0(0x08050010), pads.dw0(0x08050010)) << "an input pad keeps its driven level";
}

} // namespace
