// zlhub set and ratio as processes: values mean what the person typed (a plain number for an item
// with a unit says whether it is the index), a set confirms what it asked, decoded, a run that
// stages a ratio without committing it says so, and the ratio command stages and commits.
#include "ZlhubFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;

// The readers below start zlhub or zlboard as a new process, so a test sees what an earlier run
// left in the board file and nothing that lived only in that run. A test that checks what was kept
// makes its own copy and passes it with --board.
class ZlhubValues : public ZlhubTest {
  protected:
    // A copy of a board profile, written compactly so that any save shows in its bytes.
    static std::string boardCopy(const std::string &profile = "default.json")
    {
        // Only the profile's name goes into the path, so do not count on an earlier copy of the
        // same profile once a second one is made.
        std::string path = temporaryPath(profile);
        writeFile(path, json::parse(readFile(std::string(ZLHUB_PROFILE_DIR) + "/" + profile)).dump());
        return path;
    }
    // The ratio of every group of one kind of core, as a later process reads it.
    static std::vector<int> ratios(const std::string &board, const std::string &select,
                                   const std::string &ratio, int groups)
    {
        // For two groups the line reads: --board B set S 0 + get R + set S 1 + get R. --board
        // stands once, since zlhub refuses a second one in the same run.
        std::vector<std::string> arguments{"--board", board};
        for (int group = 0; group < groups; ++group) {
            // A + goes between commands only: one at the end would open an empty command, which
            // zlhub refuses.
            if (group > 0)
                arguments.push_back("+");
            arguments.insert(arguments.end(), {"set", select, std::to_string(group), "+", "get", ratio});
        }
        std::vector<int> read;
        json run = succeedJson(arguments);
        // The answers alternate: the set for group g is entry 2g and its get is entry 2g + 1, so
        // group 2 is read from entry 5. The quantity is the ratio itself, not its index: index 10
        // reads as 42.
        for (int group = 0; group < groups; ++group)
            read.push_back(run[2 * group + 1].at("quantity").get<int>());
        return read;
    }
    static std::vector<int> pCoreRatios(const std::string &board)
    {
        return ratios(board, "Physical performance core select", "Performance Core Ratio", 8);
    }
    static std::vector<int> eCoreRatios(const std::string &board)
    {
        // Four groups, 0 to 3, as the default profile has; the position in the result is the group
        // number.
        return ratios(board, "Physical efficient core select", "Efficient Core Ratio", 4);
    }
    // Bytes of the BIOS's overclocking settings, as zlboard shows them: "02 00 00 2A".
    static std::string ocSettings(const std::string &board, int offset, int size)
    {
        ToolRun run = runTool(ZLBOARD_PROGRAM,
                              {"--json", "--board", board, "var", "VARSTORE_OCMR_SETTINGS_NAME", "--offset",
                               std::to_string(offset), "--size", std::to_string(size)},
                              std::filesystem::path(temporaryPath("x")).parent_path());
        // A non-fatal check, since GoogleTest's ASSERT macros need a function that returns void.
        // After a failed run the parse below may throw, but zlboard's error text is then already
        // in the report.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Only the first entry of bytes is returned; the callers ask for two or three bytes at a
        // time.
        return json::parse(run.out).at("bytes").at(0);
    }
};

// One command line that zlhub must refuse. The arguments leave out --plugin and --board, which
// expectRefusedBeforeRunning puts in front.
struct Mistake {
    std::vector<std::string> arguments;
    // A part of the line expected on stderr; it also names the case in a failure report.
    const char *message;
};

// Nothing runs and nothing is saved: exit 1, one line on stderr.
void expectRefusedBeforeRunning(const std::string &board, const Mistake &c)
{
    // Read anew for each case, so one board can serve a whole table of mistakes.
    std::string before = readFile(board);
    std::vector<std::string> arguments{"--plugin", ZLHUB_PLUGIN, "--board", board};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ZlhubRun run = runZlhub(arguments);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(run.exitCode, 1);
    // Holds for a run of several commands too: a good first command must not print its answer when
    // a later one is mistaken.
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, StartsWith("zlhub: "));
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Bytes are compared, not parsed JSON, so a save of the same values with other spacing counts
    // as a change.
    EXPECT_EQ(readFile(board), before);
}

// The ratio item counts from 32x in steps of 1, so index 42 is 74x while 42x is index 10. The
// clock counts from 40 MHz in steps of 10 kHz, so index 100 is 41 MHz. The voltage offset counts
// from -999 mV, so index 949 is -50 mV.
TEST_F(ZlhubValues, APlainNumberForAnItemWithAUnitIsRefusedWithBothReadings)
{
    std::string board = boardCopy();
    const Mistake cases[] = {
        {{"set", "Performance Core Ratio", "42"},
         "\"Performance Core Ratio\" (0x03060013): 42 is an index here (74x): write 42x, or --index 42"},
        {{"set", "BCLK Frequency", "100"},
         "\"BCLK Frequency\" (0x03010011): 100 is an index here (41 MHz): write 100MHz, or --index 100"},
        {{"set", "Global Core SVID Voltage", "--sub", "offset=949"},
         "sub-value offset of \"Global Core SVID Voltage\" (0x030D0012): 949 is an index here (-50 mV): "
         "write 949mV, or --index 949"},
        {{"ratio", "p-core", "42"}, "42 is an index here (74x): write 42x, or --index 42"},
        // In a later command of a run: the first does not run either.
        {{"set", "0x04070010", "1", "--operation", "1", "+", "set", "BCLK Frequency", "100"},
         "100 is an index here (41 MHz)"},
        {{"set", "Performance Core Ratio", "10", "--index", "--raw"}, "--index excludes --raw"},
        {{"set", "Performance Core Ratio", "54", "--index"}, "\"54\" is outside the range"},
    };
    for (const Mistake &c : cases)
        expectRefusedBeforeRunning(board, c);
}

// --index says a plain number is the index; the quantity gives the same index. An item without a
// unit takes its plain indexes as before.
TEST_F(ZlhubValues, IndexTakesAPlainNumberAsTheIndex)
{
    // 100 MHz is 60000 kHz above the first index, and steps of 10 kHz make that index 6000. The
    // answer gives the quantity in kHz whatever unit was typed, hence 100000.
    json quantity = succeedJson({"set", "BCLK Frequency", "100MHz", "--operation", "now"});
    json index = succeedJson({"set", "BCLK Frequency", "6000", "--index", "--operation", "now"});
    for (const json &set : {quantity, index}) {
        EXPECT_EQ(set.at("value"), 6000);
        EXPECT_EQ(set.at("set").at("value"), 6000);
        EXPECT_EQ(set.at("set").at("quantity"), 100000);
        EXPECT_EQ(set.at("set").at("unit"), "kHz");
    }
    json sub = succeedJson({"set", "Global Core SVID Voltage", "--sub", "offset=949", "--index"});
    // The area holds little-endian 32-bit words: key 0 for offset, the value 0x3B5, which is 949,
    // and 0xFFFFFFFF as the end of the list. --index thus covers the numbers in --sub too.
    EXPECT_EQ(sub.at("data"), json::array({"00 00 00 00 B5 03 00 00 FF FF FF FF"}));

    std::string board = boardCopy();
    succeed({"--board", board, "set", "0x04070010", "1", "--operation", "persist"});
    EXPECT_EQ(succeedJson({"--board", board, "get", "0x04070010"}).at("value"), 1);
}

TEST_F(ZlhubValues, ASetConfirmsWhatItAskedDecoded)
{
    // 255 chooses all groups before the ratio is set, so the 42x is a commit and not a staging
    // that would draw a warning. The first and last commands name no operation and so get 3
    // (both).
    ZlhubRun text = succeed({"set",
                             "Global Core SVID Voltage",
                             "--sub",
                             "offset=-50mV",
                             "--sub",
                             "mode=0",
                             "+",
                             "set",
                             "Physical performance core select",
                             "255",
                             "+",
                             "set",
                             "Performance Core Ratio",
                             "42x",
                             "--operation",
                             "now",
                             "+",
                             "set",
                             "CPU System Agent Voltage",
                             "--raw",
                             "--sub",
                             "offset=-50"});
    EXPECT_THAT(text.out, HasSubstr("status        1 success\n"
                                    "set           offset 949 (-50 mV), mode 0, operation 3 (both)\n"));
    EXPECT_THAT(text.out, HasSubstr("set           index 10 (42x), operation 2 (now)\n"));
    // With --raw the -50 goes through as typed: it is not turned into index 949, and no unit is
    // shown.
    EXPECT_THAT(text.out, HasSubstr("set           offset -50 (raw), operation 3 (both)\n"));

    // Volts become the item's millivolts: 1.2V is 1200 mV, and target counts from 250 mV, so its
    // index is 1200 - 250 = 950.
    json structured = succeedJson({"set", "Global Core SVID Voltage", "--sub", "target=1.2V", "--sub",
                                   "mode=1", "--operation", "persist"});
    EXPECT_EQ(structured.at("subValues"),
              json::parse(R"([{"key": 1, "name": "target", "value": 950, "quantity": 1200, "unit": "mV"},
                              {"key": 2, "name": "mode", "value": 1, "quantity": null, "unit": null}])"));
    // Only sub-values were given, so the item's own value, quantity and unit are null, while the
    // operation is still confirmed.
    EXPECT_EQ(structured.at("set"),
              json::parse(R"({"value": null, "quantity": null, "unit": null, "raw": false,
                              "operation": 1, "operationName": "persist"})"));
    // The ratio item set with all groups chosen: a commit, of nothing staged.
    json value = succeedJson({"set", "Physical performance core select", "255", "+", "set",
                              "Performance Core Ratio", "42x", "--operation", "2"})[1];
    EXPECT_EQ(value.at("set"), json::parse(R"({"value": 10, "quantity": 42, "unit": "x", "raw": false,
                                               "operation": 2, "operationName": "now"})"));
}

// The names are the numbers: a run with either leaves the same board behind.
TEST_F(ZlhubValues, OperationsTakeNamesAsWellAsNumbers)
{
    for (const auto &[name, number] :
         std::vector<std::pair<std::string, int>>{{"persist", 1}, {"now", 2}, {"both", 3}}) {
        std::string named = boardCopy();
        std::string numbered = temporaryPath("numbered.json");
        // Both boards must start from the same bytes, or comparing them after the runs would say
        // nothing about the operations.
        writeFile(numbered, readFile(named));
        json set = succeedJson({"--board", named, "set", "0x04070010", "1", "--operation", name});
        succeedJson({"--board", numbered, "set", "0x04070010", "1", "--operation", std::to_string(number)});
        EXPECT_EQ(set.at("set").at("operation"), number) << name;
        EXPECT_EQ(readFile(named), readFile(numbered)) << name;
    }
    std::string board = boardCopy();
    expectRefusedBeforeRunning(board,
                               {{"set", "0x04070010", "1", "--operation", "apply"},
                                "malformed operation \"apply\": expected persist (1), now (2), both (3)"});
}

// A staging is settled when all groups (255) are chosen and the ratio item of the same kind of
// core is set again, with an operation that covers the staged one. What is still staged when the
// run ends draws the warning.
TEST_F(ZlhubValues, ARunThatStagesARatioWithoutCommittingItWarns)
{
    const std::vector<std::string> pGroup2{"set", "Physical performance core select", "2"};
    const std::vector<std::string> pAll{"set", "Physical performance core select", "255"};
    const std::vector<std::string> eGroup1{"set", "Physical efficient core select", "1"};
    auto pRatio = [](const char *operation) {
        return std::vector<std::string>{"set", "Performance Core Ratio", "42x", "--operation", operation};
    };
    // Puts + between steps and none before the first, so a group step and a ratio step become: set
    // ... 2 + set ... 42x --operation now. It knows the first step by the line still being empty,
    // so that step must hold something.
    auto join = [](std::initializer_list<std::vector<std::string>> steps) {
        std::vector<std::string> line;
        for (const std::vector<std::string> &step : steps) {
            if (!line.empty())
                line.push_back("+");
            line.insert(line.end(), step.begin(), step.end());
        }
        return line;
    };
    // Where group 2 is staged with now and group 3 with persist, the commit settles group 3 alone,
    // so the warning names group 2. The ratio command also commits what was staged before it, and
    // a ratio set after it finds all groups chosen.
    const struct {
        const char *what;
        std::vector<std::string> arguments;
        const char *warning; // null: none
    } cases[] = {
        {"staged only", join({pGroup2, pRatio("now")}),
         "zlhub: warning: \"Performance Core Ratio\" staged a ratio for group 2 with operation 2 that this "
         "run "
         "did not commit, and the staging ends with the run, so nothing changed: commit it in the same run "
         "with + set \"Physical performance core select\" 255 + set \"Performance Core Ratio\" --index 0 "
         "--operation 2, or stage and commit in one command with ratio p-core RATIO --group 2 --operation "
         "now\n"},
        {"staged and committed", join({pGroup2, pRatio("now"), pAll, pRatio("now")}), nullptr},
        {"persisted and committed", join({pGroup2, pRatio("persist"), pAll, pRatio("persist")}), nullptr},
        // After a persist staging a commit with bit 1 persists, and applies nothing.
        {"staged now, then persisted and committed",
         join({pGroup2,
               pRatio("now"),
               {"set", "Physical performance core select", "3"},
               pRatio("persist"),
               pAll,
               pRatio("now")}),
         "staged a ratio for group 2 with operation 2 that this run did not commit"},
        {"staged for the E-cores, committed for the P-cores",
         join({eGroup1, {"set", "Efficient Core Ratio", "30x", "--operation", "now"}, pAll, pRatio("now")}),
         "\"Efficient Core Ratio\" staged a ratio for group 1 with operation 2"},
        {"staged, then committed by the ratio command",
         join({pGroup2, pRatio("now"), {"ratio", "p-core", "43x", "--group", "0", "--operation", "now"}}),
         nullptr},
        {"staged after the ratio command, which leaves all groups chosen",
         join({{"ratio", "p-core", "43x", "--group", "0"}, pRatio("now")}), nullptr},
    };
    for (const auto &c : cases) {
        // A new copy for each case, so that what one case commits is not where the next one
        // starts.
        std::string board = boardCopy();
        std::vector<std::string> arguments{"--board", board};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ZlhubRun run = hub(arguments);
        // A warning is no failure: the exit code is 0 with or without one.
        EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
        if (c.warning == nullptr) {
            EXPECT_EQ(run.err, "") << c.what;
        } else {
            EXPECT_THAT(run.err, HasSubstr(c.warning)) << c.what;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
        }
    }
}

// What the ratio command commits is what the next process reads: one group, every group, or the
// groups given; persist writes the BIOS's settings for the next start and leaves the MSR alone.
TEST_F(ZlhubValues, TheRatioCommandCommitsForTheNextProcess)
{
    std::string board = boardCopy();
    // These two vectors are the expected state of the board. Each step updates the groups it
    // should commit and then compares all of them, so a change to any other group shows.
    std::vector<int> pCores = pCoreRatios(board);
    std::vector<int> eCores = eCoreRatios(board);
    // Must differ from the ratio the group has now, or the check would pass without a commit.
    const int chosen = pCores[2] == 42 ? 43 : 42;

    // A --group before RATIO takes one group.
    ZlhubRun one = succeed({"--board", board, "ratio", "p-core", "--group", "2", std::to_string(chosen) + "x",
                            "--operation", "now"});
    EXPECT_THAT(one.out, HasSubstr("groups        2\n"));
    EXPECT_THAT(one.out, HasSubstr("committed     with operation 2 (now)\n"));
    pCores[2] = chosen;
    EXPECT_EQ(pCoreRatios(board), pCores);

    succeed({"--board", board, "ratio", "p-core", "45x", "--operation", "now"});
    EXPECT_EQ(pCoreRatios(board), std::vector<int>(8, 45));

    json some = succeedJson({"--board", board, "ratio", "e-core", "8", "--index", "--group", "0", "--group",
                             "3", "--operation", "now"});
    EXPECT_EQ(some.at("groups"), json::array({0, 3}));
    EXPECT_EQ(some.at("value"), 8);
    // The ratio behind index 8 is taken from the answer. Groups 1 and 2 keep what was read at the
    // start, which also shows that the P-core commits left the E-cores alone.
    eCores[0] = eCores[3] = some.at("quantity").get<int>();
    EXPECT_EQ(eCoreRatios(board), eCores);

    std::string persisted = boardCopy();
    std::vector<int> before = pCoreRatios(persisted);
    json persist = succeedJson(
        {"--board", persisted, "ratio", "p-core", "50x", "--group", "1", "--operation", "persist"});
    EXPECT_EQ(persist.at("committedNames"), json::array({"persist"}));
    // The ratio item reads the ratios in force, so a persisted one does not show here.
    EXPECT_EQ(pCoreRatios(persisted), before);
    // The mode byte (2: per-group ratios) and group 1's byte of the settings.
    EXPECT_EQ(ocSettings(persisted, 54, 3), "02 00 32");

    // By default both: the settings and the MSR.
    std::string both = boardCopy();
    json run = succeedJson({"--board", both, "ratio", "p-core", "44x", "--group", "0"});
    // The default operation is reported as its two parts, 1 and 2, not as a single 3.
    EXPECT_EQ(run.at("committed"), json::array({1, 2}));
    EXPECT_EQ(pCoreRatios(both)[0], 44);
    // 44 is 0x2C, now in group 0's byte at offset 55.
    EXPECT_EQ(ocSettings(both, 54, 2), "02 2C");
}

TEST_F(ZlhubValues, RatioMistakesAreRefusedBeforeAnythingRuns)
{
    std::string board = boardCopy();
    // Group 8 is malformed for the P-cores, outside 0 to 7, while group 4 is a well-formed number
    // that goes beyond the four E-core groups of this board. 86x would be index 86 - 32 = 54,
    // which the set command refuses as well.
    const Mistake cases[] = {
        {{"ratio", "x-core", "42x"}, "unknown cores \"x-core\": expected p-core or e-core"},
        {{"ratio", "p-core", "42x", "--group", "8"}, "malformed group \"8\": expected a group from 0 to 7"},
        {{"ratio", "p-core", "42x", "--group", "1", "--group", "1"}, "group 1 given twice"},
        {{"ratio", "e-core", "30x", "--group", "4"},
         "no e-core group 4: \"Physical efficient core select\" (0x030600F5) counts 4 (groups 0 to 3)"},
        {{"ratio", "p-core", "42x", "--operation", "0"}, "malformed operation \"0\""},
        {{"ratio", "p-core", "86x"}, "outside the range"},
        {{"ratio", "p-core", "1.2V"}, "is a voltage"},
        {{"ratio", "p-core", "fast"}, "malformed ratio \"fast\""},
        {{"ratio", "p-core"}, "RATIO is required"},
    };
    for (const Mistake &c : cases)
        expectRefusedBeforeRunning(board, c);
    // The same command line is well formed on a board with E-cores; here the select item counts no
    // groups, so there is nothing to commit to.
    expectRefusedBeforeRunning(boardCopy("no-ecores.json"),
                               {{"ratio", "e-core", "30x"}, "counts no e-core groups on this processor"});
}

} // namespace
