// zlhub --system: the board of the driver library the program loads, which the tool neither boots
// nor saves. On Linux that library is the simulator's libzlio.so, whose board is then the profile
// ZLSIM_BOARD names, as for the simulator's ZLIO.dll behind the recording proxy.
#include "ZlhubFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// ZLSIM_BOARD for the programs the test starts while it lives.
class BoardVariable {
  public:
    explicit BoardVariable(const std::string &path) { setenv("ZLSIM_BOARD", path.c_str(), 1); }
    ~BoardVariable() { unsetenv("ZLSIM_BOARD"); }
};

class ZlhubSystem : public ZlhubTest {
  protected:
    static ZlhubRun run(std::vector<std::string> arguments) { return hub(std::move(arguments)); }

    static std::string copyOf(const std::string &profile)
    {
        std::string path = temporaryPath(profile + ".json");
        writeFile(path, readFile(std::string(ZLHUB_PROFILE_DIR) + "/" + profile + ".json"));
        return path;
    }
};

// vrm-offset lists otherwise than the default board, so its list shows that the named profile ran.
TEST_F(ZlhubSystem, ListsTheBoardZlsimBoardNamesAsItsSimulatedBoardAndSavesNothing)
{
    ZlhubRun defaultList = run({"list"});
    ASSERT_EQ(defaultList.exitCode, 0) << defaultList.err;
    for (const char *profile : {"four-modules", "vrm-offset"}) {
        SCOPED_TRACE(profile);
        std::string copy = copyOf(profile);
        const std::string before = readFile(copy);
        ZlhubRun simulated = run({"--board", copy, "list"});
        ASSERT_EQ(simulated.exitCode, 0) << simulated.err;
        ZlhubRun system;
        {
            BoardVariable board(copy);
            system = run({"--system", "list"});
        }
        EXPECT_EQ(system.exitCode, 0) << system.err;
        EXPECT_EQ(system.err, "");
        EXPECT_EQ(system.out, simulated.out);
        EXPECT_EQ(readFile(copy), before);
        if (std::string(profile) == "vrm-offset") {
            EXPECT_NE(system.out, defaultList.out);
        }
    }
}

TEST_F(ZlhubSystem, ASetWithAllowWritesAnswersAndTheBoardIsNotSaved)
{
    std::string copy = copyOf("default");
    const std::string before = readFile(copy);
    BoardVariable board(copy);
    ZlhubRun factory = run({"--system", "--json", "get", "0x04070010"});
    ASSERT_EQ(factory.exitCode, 0) << factory.err;
    ASSERT_EQ(json::parse(factory.out)["value"], 0);

    ZlhubRun set = run({"--system", "--allow-writes", "--json", "set", "0x04070010", "1", "--operation", "1",
                        "+", "get", "0x04070010"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.err, "");
    EXPECT_EQ(json::parse(set.out)[1]["value"], 1);

    EXPECT_EQ(readFile(copy), before);
    ZlhubRun after = run({"--system", "--json", "get", "0x04070010"});
    ASSERT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(json::parse(after.out)["value"], 0);
}

// Each is refused before the plug-in is loaded, so before the board boots: the profile ZLSIM_BOARD
// names does not exist, and a boot would end the run with the simulator's message instead.
TEST_F(ZlhubSystem, MistakesAreRefusedBeforeAnyCall)
{
    std::string absent = temporaryPath("absent.json");
    BoardVariable board(absent);
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"--system", "set", "0x04070010", "1"},
         "set changes the settings of the installed driver library's board (--system): give --allow-writes "
         "to "
         "let it"},
        {{"--system", "get", "0x04070010", "+", "ratio", "p-core", "50"},
         "ratio changes the settings of the installed driver library's board (--system): give --allow-writes "
         "to "
         "let it"},
        {{"--system", "--board", absent, "list"},
         "--board and --system both given: --board names a simulated board's profile, --system uses the "
         "installed driver library's board; give one of them"},
        {{"--allow-writes", "set", "0x04070010", "1"},
         "--allow-writes is for the board of the installed driver library (--system); the simulated board "
         "takes every command without it"},
    };
    for (const Case &c : cases) {
        ZlhubRun r = run(c.arguments);
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "zlhub: " + c.message + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(absent));
}

TEST_F(ZlhubSystem, AProfileZlsimBoardNamesThatCannotBeLoadedEndsTheRunWithItsMessage)
{
    std::string absent = temporaryPath("absent.json");
    BoardVariable board(absent);
    ZlhubRun r = run({"--system", "list"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cannot boot the board ZLSIM_BOARD names (" + absent + ")"), std::string::npos)
        << r.err;
}

} // namespace
