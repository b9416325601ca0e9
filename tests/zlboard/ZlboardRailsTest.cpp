// zlboard rails: the voltages the board's regulators, pad-switched rails and memory modules' PMICs
// make from the registers a profile keeps.
#include "ZlboardProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;
using testing::HasSubstr;

// ctest selects these with -R zlboard too.
using zlboardRails = ZlboardTest;

// Each expected voltage follows from a register value written below, so a change in how the tool
// decodes a register shows up here as a wrong number. The JSON report is checked first, then the
// text view of the same board.
TEST_F(zlboardRails, ShowsWhatTheRegistersOfAProfileMake)
{
    Json profile = defaultProfile();
    // A reference into the profile, so the register edits below land in the copy that writeBoard
    // saves.
    Json &devices = profile["smbus"]["devices"];
    // The devices are picked by index, so the address is asserted before any register is changed.
    // If the default profile's order changed, the test would stop here instead of editing the
    // wrong chip.
    ASSERT_EQ(devices[0]["address"], "0x20");
    // The core rail in offset mode one step down; the graphics rail driven by identifier 111.
    devices[0]["registers"]["0x1D"] = "0x00";
    devices[0]["registers"]["0x1E"] = "0x20";
    devices[0]["registers"]["0x07"] = "0xFF";
    devices[0]["registers"]["0x39"] = "0x50";
    devices[0]["registers"]["0x32"] = "0x6F";
    ASSERT_EQ(devices[1]["address"], "0x10");
    devices[1]["registers"]["0x03"] = "0x83";
    ASSERT_EQ(devices[2]["address"], "0x49");
    devices[2]["registers"]["0x21"] = "0x51";
    devices[2]["registers"]["0x29"] = "0x00";
    profile["pchGpio"]["pads"]["0x08000013"]["dw0"] = "0x00000201";
    const std::string board = writeBoard(profile);

    Json report = succeedJson({"--board", board, "rails"});
    const Json &core = report["coreRegulator"]["rails"][0];
    EXPECT_EQ(core["rail"], "core");
    EXPECT_EQ(core["millivolts"], 1195);
    EXPECT_EQ(core["identifierMode"], false);
    EXPECT_EQ(core["offsetSteps"], -1);
    // Identifier 111 (0x6F) gives 800 mV, while the default board's core rail gives 1200 mV for
    // 191. That is 400 mV over 80 codes, or 5 mV a code, the same step that takes the core rail
    // from 1200 to 1195 mV above.
    EXPECT_EQ(report["coreRegulator"]["rails"][1]["millivolts"], 800);
    EXPECT_EQ(report["coreRegulator"]["rails"][1]["identifierDrivesOutput"], true);
    // Code 0x83 is reported as three steps down: 1116 mV less 3 × 10 mV is 1086 mV. The comparison
    // takes in the whole object, so an extra or missing key fails too.
    EXPECT_EQ(report["railRegulator"]["rails"][2], (Json{{"rail", "memory controller"},
                                                         {"register", 3},
                                                         {"code", 0x83},
                                                         {"steps", -3},
                                                         {"millivolts", 1086}}));
    EXPECT_EQ(report["padRails"][1],
              (Json{{"rail", "PCH core"}, {"pad", 0x08000013}, {"higher", true}, {"millivolts", 920}}));
    EXPECT_EQ(report["padRails"][0]["millivolts"], 1800);

    const Json &modules = report["modules"];
    // Asserted before the indexing below, because operator[] on a const JSON array does not check
    // bounds.
    ASSERT_EQ(modules.size(), 4u);
    // An empty position still has an entry, but one of just these three keys, without voltages.
    EXPECT_EQ(modules[0], (Json{{"position", 0}, {"address", 0x48}, {"present", false}}));
    EXPECT_EQ(modules[1]["vddMillivolts"], 1000);
    EXPECT_EQ(modules[1]["reportsPresent"], false);
    EXPECT_EQ(modules[1]["vddKilohertz"], 750);
    EXPECT_EQ(modules[3]["vddMillivolts"], 1100);
    EXPECT_EQ(modules[3]["currentCapability"], 16);

    std::string text = succeed({"--board", board, "rails"}).out;
    EXPECT_THAT(text, HasSubstr("regulator 0x20  "));
    EXPECT_THAT(text, HasSubstr("core                 1.195 V  offset mode, following the processor's "
                                "1.200 V, offset -1 steps\n"));
    EXPECT_THAT(text, HasSubstr("memory controller    1.086 V  -3 steps from 1.116 V\n"));
    EXPECT_THAT(text, HasSubstr("PCH core             0.920 V  driven high: the higher voltage\n"));
    EXPECT_THAT(text, HasSubstr("module position 0 (0x48)  -"));
    EXPECT_THAT(text,
                HasSubstr("1.000 V  switching at 750 kHz; register 0x29 reads 0: not seen as present\n"));
}

TEST_F(zlboardRails, TheBuiltInBoardAndABoardWithoutModules)
{
    Json report = succeedJson({"rails"});
    EXPECT_EQ(report["coreRegulator"]["rails"][0]["millivolts"], 1200);
    EXPECT_EQ(report["coreRegulator"]["rails"][0]["identifier"], 191);
    std::vector<bool> present;
    for (const Json &module : report["modules"])
        present.push_back(module["present"].get<bool>());
    EXPECT_EQ(present, (std::vector<bool>{false, true, false, true}));

    Json profile = defaultProfile();
    // With no devices on the bus the two regulators are reported as null, whereas the module
    // entries are still looked at one by one and must all say absent.
    profile["smbus"]["devices"] = Json::array();
    report = succeedJson({"--board", writeBoard(profile), "rails"});
    EXPECT_EQ(report["coreRegulator"], nullptr);
    EXPECT_EQ(report["railRegulator"], nullptr);
    for (const Json &module : report["modules"])
        EXPECT_EQ(module["present"], false);
}

} // namespace
