// The zlhub host tool run as a process: it loads the real plug-in over the
// simulated board and drives the items the plug-in registered.
#include "ZlhubProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;

// The helpers add the real plug-in to each command line and take any text on stderr as a failure.
// Tests that expect an error, or that place --plugin themselves, call runZlhub directly.
class ZlhubTool : public testing::Test {
  protected:
    void TearDown() override
    {
        // The folder is found as the parent of a temporary path that need not exist. Removing it
        // takes the copied boards and the copied plug-in with it, so nothing carries over to the
        // next test.
        std::filesystem::remove_all(std::filesystem::path(temporaryPath("x")).parent_path());
    }

    // Runs zlhub with the real plug-in and expects it to succeed silently on stderr.
    static ZlhubRun succeed(std::vector<std::string> arguments)
    {
        // The vector is a copy, so the caller's own is not changed. The option goes in front of
        // the first command, ahead of any + in the run.
        arguments.insert(arguments.begin(), {"--plugin", ZLHUB_PLUGIN});
        ZlhubRun run = runZlhub(arguments);
        // Exit code 0 means that the tool did its work, not that the item agreed: a set answered
        // with status 2 passes here, so tests check the status themselves.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return run;
    }

    static json succeedJson(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "--json");
        ZlhubRun run = succeed(arguments);
        // Output that is not a single JSON document throws, which GoogleTest reports as a failure
        // of the test.
        return json::parse(run.out);
    }

    // A copy of a valid board profile that the test may let zlhub change. It is written compactly,
    // unlike the indented profile the board saves, so that any save shows in its bytes.
    static std::string boardCopy()
    {
        std::string path = temporaryPath("board.profile");
        // ordered_json keeps the members in the profile's own order, where plain json would sort
        // them by name.
        writeFile(path, nlohmann::ordered_json::parse(readFile(ZLHUB_BOARD_PROFILE)).dump());
        return path;
    }
};

// The general items, then one header per chain that has one, each first in its group.
const uint32_t generalItems[] = {0x000600A0, 0x00060001, 0x00060008, 0x00060009, 0x00070005, 0x0006000C};
// The top byte of an id is its group: 0x030600A0 heads group 3. 0x000600A0 heads group 0 and is
// the first general item too, so it stands in both tables. The order matters, as the list test
// compares it with the order of registration.
const uint32_t groupHeaders[] = {0x000600A0, 0x030600A0, 0x040600A0, 0x060600A0, 0x090600A0,
                                 0x0B0600A0, 0x0E0600A0, 0x100600A0, 0x110600A0};

std::vector<uint32_t> listedIds(const json &list)
{
    std::vector<uint32_t> ids;
    for (const json &item : list)
        ids.push_back(item.at("id").get<uint32_t>());
    return ids;
}

TEST_F(ZlhubTool, ListGivesTheItemsInRegistrationOrderWithTheirDescriptors)
{
    json list = succeedJson({"list"});
    std::vector<uint32_t> ids = listedIds(list);

    // 0x000600A0 is in both tables and counts once: 6 + 9 - 1 = 14. The check is fatal because
    // std::equal below reads as many ids as generalItems has, without looking for the end of ids.
    ASSERT_GE(ids.size(), std::size(generalItems) + std::size(groupHeaders) - 1);
    EXPECT_TRUE(std::equal(std::begin(generalItems), std::end(generalItems), ids.begin()));

    // Chains run in group order and each starts with its header, so the groups
    // appear in that order, each contiguous and led by its header.
    std::vector<uint32_t> groupsSeen;
    for (size_t i = 0; i < ids.size(); ++i) {
        uint32_t group = ids[i] >> 24;
        // A group begins at the first id and wherever the top byte changes. The test for i == 0
        // has to come first, as there is no ids[i - 1] then.
        if (i == 0 || group != ids[i - 1] >> 24) {
            // A group that begins a second time has been split by another one.
            EXPECT_EQ(std::count(groupsSeen.begin(), groupsSeen.end(), group), 0)
                << "group " << group << " is not contiguous";
            groupsSeen.push_back(group);
            // Group 0x13 has no header, so it is exempt here and left out of the comparison of
            // headers below.
            if (group != 0x13) {
                // The shift binds tighter than the |, so group 4 gives 0x04000000 | 0x0600A0 =
                // 0x040600A0.
                EXPECT_EQ(ids[i], group << 24 | 0x0600A0)
                    << "group " << group << " does not start with its header";
            }
        }
    }
    std::vector<uint32_t> headerGroups;
    for (uint32_t header : groupHeaders)
        headerGroups.push_back(header >> 24);
    std::vector<uint32_t> seenWithHeaders;
    std::copy_if(groupsSeen.begin(), groupsSeen.end(), std::back_inserter(seenWithHeaders),
                 [](uint32_t group) { return group != 0x13; });
    // Compares content and order, so a new group with a header needs that header in groupHeaders,
    // at its place in the sequence.
    EXPECT_EQ(seenWithHeaders, headerGroups);

    const char *fields[] = {"id",   "name",  "flags",  "defaultValue", "base",
                            "step", "count", "labels", "lowerLimit",   "upperLimit"};
    for (const json &item : list) {
        // The size and the check of each name together mean these ten fields and no others.
        EXPECT_EQ(item.size(), std::size(fields)) << item.dump();
        for (const char *field : fields)
            EXPECT_TRUE(item.contains(field)) << field << " missing in " << item.dump();
    }
    for (uint32_t header : groupHeaders) {
        auto found = std::find(ids.begin(), ids.end(), header);
        ASSERT_NE(found, ids.end()) << std::hex << header;
        // The ids were taken from the list one by one, so a position in ids is also a position in
        // list.
        const json &item = list[found - ids.begin()];
        EXPECT_TRUE(item.at("name").is_null());
        EXPECT_EQ(item.at("flags"), 0x40000000);
        EXPECT_TRUE(item.at("labels").is_null());
    }
    // Positions 1 and 4 are those of 0x00060001 and 0x00070005 in generalItems.
    EXPECT_EQ(list[1].at("name"), "Item flag");
    EXPECT_EQ(list[4].at("name"), "New CPU Installed");
    EXPECT_EQ(list[4].at("step"), 1);
    EXPECT_EQ(list[4].at("count"), 2);
}

TEST_F(ZlhubTool, ListTextShowsEachItemWithKindRangeValueAndStatus)
{
    ZlhubRun run = succeed({"list"});
    std::vector<std::string> lines;
    std::istringstream text(run.out);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    // Guards the fixed row numbers below: there are more than six lines, and the highest row used
    // is 5.
    ASSERT_GT(lines.size(), std::size(generalItems));

    // lines[0] is the column header; then one row per item, the id first.
    const struct {
        size_t row;
        std::vector<const char *> parts;
    } rows[] = {
        {1, {"0x000600A0", "0x06 value", "0x40000000", "0x00000000 (0)", "1 success"}},
        {2, {"0x00060001", "Item flag", "0x40000000", "0x00000040 (64)", "1 success"}},
        {5,
         {"0x00070005", "New CPU Installed", "0x07 switch", "base 0x00000000 step 1 count 2", "1 success"}},
    };
    for (const auto &row : rows) {
        // The first part is the id and must open the line; the other parts may stand anywhere in
        // it.
        EXPECT_THAT(lines[row.row], StartsWith(row.parts[0]));
        for (const char *part : row.parts)
            EXPECT_THAT(lines[row.row], HasSubstr(part)) << "row " << row.row;
    }
    // rfind from position 0 can match only at the start of the line, so the id is not found in the
    // middle of another row.
    auto header = std::find_if(lines.begin(), lines.end(),
                               [](const std::string &line) { return line.rfind("0x040600A0", 0) == 0; });
    ASSERT_NE(header, lines.end());
    EXPECT_THAT(*header, HasSubstr("0x00000018 (24)"));
}

// One command with the status and value expected in its answer. The value is unsigned, so a -1 on
// the command line is expected back as 0xFFFFFFFF.
struct CallCase {
    std::vector<std::string> arguments;
    int32_t status;
    uint32_t value;
};

TEST_F(ZlhubTool, GetAndSetAnswerAsTheItemsDo)
{
    // The decimal id is the sum of the group and the rest: 0x04000000 is 67108864 and 0x0600A0 is
    // 393376, together 67502240.
    const CallCase cases[] = {
        {{"get", "0x040600A0"}, 1, 0x18},
        {{"get", "67502240"}, 1, 0x18}, // the same header by its decimal id
        {{"get", "0x060600A0"}, 1, 3},
        {{"get", "Item flag"}, 1, 0x40},
        {{"get", "New CPU Installed"}, 1, 0},
        // Headers cannot be set, and the host's record keeps the value passed.
        {{"set", "0x040600A0", "5"}, 2, 5},
        {{"set", "0x040600A0", "-1", "--operation", "1"}, 2, 0xFFFFFFFF},
        {{"set", "Item flag", "0x7"}, 2, 7},
    };
    for (const CallCase &c : cases) {
        json result = succeedJson(c.arguments);
        EXPECT_EQ(result.at("status"), c.status) << c.arguments[1];
        EXPECT_EQ(result.at("value"), c.value) << c.arguments[1];
        // None of the cases passes a data area, so the answer must show an empty one.
        EXPECT_EQ(result.at("dataSize"), 0);
        EXPECT_EQ(result.at("data"), json::array());
    }
}

TEST_F(ZlhubTool, GetTextGivesStatusMeaningAndValueInHexAndDecimal)
{
    ZlhubRun run = succeed({"get", "0x040600A0"});
    EXPECT_THAT(run.out, HasSubstr("0x040600A0"));
    EXPECT_THAT(run.out, HasSubstr("1 success"));
    EXPECT_THAT(run.out, HasSubstr("0x00000018 (24)"));
    // The text form leaves the size out when the call had no data area; with --data it is shown,
    // as the next test checks.
    EXPECT_THAT(run.out, testing::Not(HasSubstr("dataSize")));

    run = succeed({"set", "0x040600A0", "5"});
    EXPECT_THAT(run.out, HasSubstr("2 not supported"));
}

TEST_F(ZlhubTool, DataAreaIsHandedToTheItemAndShownAfterTheCall)
{
    // A header item does not use the area, so the bytes and the size come back as given.
    json given = succeedJson({"get", "0x040600A0", "--data", "01:02 ff"});
    // Two hex digits make a byte, and a colon, a blank or nothing may stand between bytes, as the
    // 0a0b below shows.
    EXPECT_EQ(given.at("dataSize"), 3);
    EXPECT_EQ(given.at("data"), json::array({1, 2, 255}));
    // A size without data gives an area of that many zero bytes.
    json zeroed = succeedJson({"set", "0x040600A0", "1", "--data-size", "4"});
    EXPECT_EQ(zeroed.at("dataSize"), 4);
    EXPECT_EQ(zeroed.at("data"), json::array({0, 0, 0, 0}));

    ZlhubRun text = succeed({"get", "0x040600A0", "--data", "0a0b"});
    EXPECT_THAT(text.out, HasSubstr("dataSize"));
    EXPECT_THAT(text.out, HasSubstr("0A 0B"));
}

TEST_F(ZlhubTool, DescribeGivesTheTenDescriptorFields)
{
    json item = succeedJson({"describe", "New CPU Installed"});
    // The whole object is compared, so an extra field fails as well. JSON has no hex numbers:
    // 458757 is 0x00070005 and 1073741824 is 0x40000000.
    EXPECT_EQ(item, json::parse(R"({"id": 458757, "name": "New CPU Installed", "flags": 1073741824,
        "defaultValue": 0, "base": 0, "step": 1, "count": 2, "labels": null, "lowerLimit": 0,
        "upperLimit": 0})"));
    json header = succeedJson({"describe", "0x040600A0"});
    EXPECT_TRUE(header.at("name").is_null());
    EXPECT_EQ(header.at("flags"), 0x40000000);

    ZlhubRun text = succeed({"describe", "0x00060001"});
    // The text form says optionLabels where the JSON form says labels.
    for (const char *field : {"id", "name", "flags", "defaultValue", "base", "step", "count", "optionLabels",
                              "lowerLimit", "upperLimit"})
        EXPECT_THAT(text.out, HasSubstr(field));
    EXPECT_THAT(text.out, HasSubstr("\"Item flag\""));
}

TEST_F(ZlhubTool, TraceGivesTheTracesOfLoadingVerbatimAndInOrder)
{
    ZlhubRun run = succeed({"trace"});
    // The \r\n is part of the text searched for, so line ends that were changed on the way out
    // would not match. The positions then give the order: an item's initialize line, its register
    // line, and after these the next item's initialize line.
    size_t initialize = run.out.find("to initialize item 000600A0\r\n");
    size_t registered = run.out.find("register item 000600A0\r\n");
    ASSERT_NE(initialize, std::string::npos) << run.out;
    ASSERT_NE(registered, std::string::npos) << run.out;
    EXPECT_LT(initialize, registered);
    EXPECT_LT(registered, run.out.find("to initialize item 00060001\r\n"));

    json traces = succeedJson({"trace"});
    ASSERT_TRUE(traces.is_array());
    EXPECT_EQ(traces.at(0), "to initialize item 000600A0\r\n");
    EXPECT_EQ(traces.at(1), "register item 000600A0\r\n");
}

TEST_F(ZlhubTool, OptionsMayFollowTheCommand)
{
    json result = succeedJson({"get", "0x040600A0"});
    // Built by hand, because succeedJson would put both options in front of the command.
    ZlhubRun after = runZlhub({"get", "0x040600A0", "--json", "--plugin", ZLHUB_PLUGIN});
    ASSERT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(json::parse(after.out), result);
}

TEST_F(ZlhubTool, SucceedsOnAGivenBoardProfile)
{
    std::string board = boardCopy();
    json first = succeedJson({"--board", board, "get", "0x040600A0"});
    EXPECT_EQ(first.at("value"), 0x18);
    // The same question from a later process, with --board behind the command, must get the same
    // answer as the first.
    json second = succeedJson({"get", "0x040600A0", "--board", board});
    EXPECT_EQ(second, first);
}

// The data bytes of a UEFI variable in a board profile (lines of hex bytes).
std::vector<unsigned> variableData(const json &profile, const std::string &name)
{
    // Stays empty when the profile has no variable of that name; a caller that needs a byte uses
    // at(0), which throws then.
    std::vector<unsigned> bytes;
    for (const json &variable : profile.at("uefiVariables")) {
        if (variable.at("name") != name)
            continue;
        for (const json &line : variable.at("data")) {
            std::istringstream hex(line.get<std::string>());
            // Not a char type, because >> would then read a single character: the line "02 2A" has
            // to give 2 and 42.
            unsigned byte;
            while (hex >> std::hex >> byte)
                bytes.push_back(byte);
        }
    }
    return bytes;
}

// "CPU Fan" is byte 0 of ZelkVexfanSetupData, read and written through the
// BIOS's variable mailbox. A stored setting outlives the process; a set
// without the store bit in its operation changes nothing.
TEST_F(ZlhubTool, VariableBackedSettingLastsInTheBoardProfile)
{
    std::string board = boardCopy();
    // Kept in parsed form, since a save changes the layout of the file and only the variables are
    // to be compared.
    json before = json::parse(readFile(board));
    unsigned factory = variableData(before, "ZelkVexfanSetupData").at(0);
    // The expected value is read from the profile, so the test does not depend on one particular
    // setting in it.
    EXPECT_EQ(succeedJson({"--board", board, "get", "CPU Fan"}).at("value"), factory);

    // Must differ from the factory value, and must not be 0, which answers with another status: a
    // factory value of 1 gives 2, any other gives 1.
    const unsigned chosen = factory == 1 ? 2 : 1;
    json set = succeedJson({"--board", board, "set", "CPU Fan", std::to_string(chosen), "--operation", "1"});
    EXPECT_EQ(set.at("status"), 1);

    json after = json::parse(readFile(board));
    // Only byte 0 may change; the rest of the variable must come back as it was.
    std::vector<unsigned> expected = variableData(before, "ZelkVexfanSetupData");
    expected[0] = chosen;
    EXPECT_EQ(variableData(after, "ZelkVexfanSetupData"), expected);
    // Shows that the write stayed within its own variable and left these others as they were.
    for (const char *other : {"Setup", "ZelkFanSetupFeatures", "VARSTORE_OCMR_SETTINGS_NAME"})
        EXPECT_EQ(variableData(after, other), variableData(before, other)) << other;

    json read = succeedJson({"--board", board, "get", "CPU Fan"});
    EXPECT_EQ(read.at("value"), chosen);
    EXPECT_EQ(read.at("status"), 1); // not the item's default (0)

    // Operation 2 alone ("apply now") does not store.
    succeedJson({"--board", board, "set", "CPU Fan", "0", "--operation", "2"});
    // Had operation 2 been stored, this would read 0.
    EXPECT_EQ(succeedJson({"--board", board, "get", "CPU Fan"}).at("value"), chosen);

    // The default value answers status 33 (success with the default bit).
    succeedJson({"--board", board, "set", "CPU Fan", "0", "--operation", "1"});
    read = succeedJson({"--board", board, "get", "CPU Fan"});
    EXPECT_EQ(read.at("value"), 0);
    // 33 is 32 + 1: bit 5 on top of the success status.
    EXPECT_EQ(read.at("status"), 33);
}

// A structured item hands its block of sub-values over in the data area; a
// set takes (key, value) pairs. The commands of one run share the loaded
// plug-in, so the get after the set sees the processor's new settings.
TEST_F(ZlhubTool, StructuredItemShowsItsSubValuesAndTakesThemAsPairs)
{
    json read = succeedJson({"get", "Global Core SVID Voltage"});
    EXPECT_EQ(read.at("status"), 1);
    EXPECT_EQ(read.at("dataSize"), 88);
    const json &sub = read.at("subValues");
    // Fatal, because the loop and the checks after it index three entries.
    ASSERT_EQ(sub.size(), 3u);
    const char *names[] = {"offset", "target", "mode"};
    const int counts[] = {1999, 1671, 2};
    const int bases[] = {-999, 250, 0};
    // With a step of 1, a quantity is the base plus the index. Offset thus runs from -999 to -999
    // + 1998 = 999, target from 250 to 250 + 1670 = 1920, and mode is 0 or 1.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sub[i].at("key"), i);
        EXPECT_EQ(sub[i].at("name"), names[i]);
        EXPECT_EQ(sub[i].at("count"), counts[i]);
        EXPECT_EQ(sub[i].at("signedBase"), bases[i]);
        EXPECT_EQ(sub[i].at("flags"), 0x08000000);
    }
    EXPECT_EQ(sub[1].at("defaultValue"), 750);

    json run = succeedJson({"set", "Global Core SVID Voltage", "--sub", "offset=949", "--sub", "mode=0", "+",
                            "get", "Global Core SVID Voltage"});
    ASSERT_TRUE(run.is_array());
    ASSERT_EQ(run.size(), 2u);
    EXPECT_EQ(run[0].at("status"), 1);
    // Two pairs of 8 bytes and an end mark of 4 bytes: 2 * 8 + 4 = 20.
    EXPECT_EQ(run[0].at("dataSize"), 20);
    // Read as little-endian 32-bit words: key 0 with 0x3B5, which is 949, then key 2 with 0, then
    // 0xFFFFFFFF to end the list.
    EXPECT_EQ(run[0].at("data"),
              json::array({0, 0, 0, 0, 0xB5, 3, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(run[1].at("subValues")[0].at("value"), 949); // -50 mV
    EXPECT_EQ(run[1].at("subValues")[2].at("value"), 0);

    ZlhubRun text = succeed({"get", "Global Core SVID Voltage"});
    // Index 999 is an offset of 0 mV, so this new run does not see the 949 that the run before it
    // set. The base is a negative number in 24 bits: 0x1000000 - 999 is 0xFFFC19.
    EXPECT_THAT(text.out, HasSubstr("sub-values    offset  999    default 0, base 0x00FFFC19 (-999), step 1, "
                                    "count 1999, flags 0x08000000\n"));
    EXPECT_THAT(text.out, HasSubstr("              0xFFFFFFFF\n"));
}

TEST_F(ZlhubTool, CommandsOfOneRunPrintInOrder)
{
    ZlhubRun run = succeed({"get", "CPU Fan", "+", "describe", "CPU Fan", "+", "get", "0x040600A0"});
    // A get prints the status right under the id, while describe follows the id with its kind, so
    // the two answers about the same item can be told apart. The leading \n in the later patterns
    // ties them to the start of a line.
    size_t first = run.out.find("id            0x04070010\nstatus");
    size_t second = run.out.find("\nid            0x04070010 (kind");
    size_t third = run.out.find("\nid            0x040600A0\nstatus");
    EXPECT_NE(first, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    // With the third found, and each of the others at a smaller position, all three are known to
    // be present.
    EXPECT_NE(third, std::string::npos);
}

// A ratio is chosen group by group through the select item, staged, and
// committed by selecting all groups (255) and setting the ratio item once
// more with the same operation: one run, since the staging lives in the
// plug-in. Operation 2 commits to the ratio-limit MSR, which the board keeps.
TEST_F(ZlhubTool, RatioIsStagedPerGroupAndCommittedThroughTheSelectItem)
{
    std::string board = boardCopy();
    json before = succeedJson({"--board", board, "set", "Physical performance core select", "0", "+", "get",
                               "Performance Core Ratio", "+", "set", "Physical performance core select", "2",
                               "+", "get", "Performance Core Ratio"});
    // The answers alternate between a select and a get, so the values read are entries 1 and 3.
    const unsigned group0 = before[1].at("value");
    const unsigned group2 = before[3].at("value");
    // An index that group 2 does not have yet, so that reading it back later proves the commit.
    const unsigned chosen = group2 == 10 ? 11 : 10;

    // The order is the point: choose group 2, stage its ratio, choose all groups, then set the
    // ratio item again to commit. The 0 in that last set is not handed to the groups: the checks
    // below find the staged index in group 2 and the earlier one in group 0.
    json run = succeedJson({"--board",
                            board,
                            "set",
                            "Physical performance core select",
                            "2",
                            "+",
                            "set",
                            "Performance Core Ratio",
                            std::to_string(chosen),
                            "--operation",
                            "2",
                            "+",
                            "set",
                            "Physical performance core select",
                            "255",
                            "+",
                            "set",
                            "Performance Core Ratio",
                            "0",
                            "--operation",
                            "2"});
    for (const json &step : run)
        EXPECT_EQ(step.at("status"), 1);

    // A new process, so these values come from the board and not from anything staged.
    json after = succeedJson({"--board", board, "set", "Physical performance core select", "2", "+", "get",
                              "Performance Core Ratio", "+", "set", "Physical performance core select", "0",
                              "+", "get", "Performance Core Ratio"});
    EXPECT_EQ(after[1].at("value"), chosen);
    EXPECT_EQ(after[3].at("value"), group0);

    // Staged but not committed: nothing changes.
    succeedJson({"--board", board, "set", "Physical performance core select", "2", "+", "set",
                 "Performance Core Ratio", "3", "--operation", "2"});
    json unchanged = succeedJson({"--board", board, "set", "Physical performance core select", "2", "+",
                                  "get", "Performance Core Ratio"});
    // The staged 3 went away with its run; the index committed before it, 10 or 11, is still in
    // place.
    EXPECT_EQ(unchanged[1].at("value"), chosen);
}

// The CPU group on the board profiles of other processors: "CPU L2 Voltage"
// needs E-core groups.
TEST_F(ZlhubTool, CpuItemsFollowTheProcessorOfTheProfile)
{
    // Lists a profile's items by id, from a copy so that no run works on the source tree.
    auto listed = [](const std::string &profile) {
        std::string board = temporaryPath(profile);
        writeFile(board, readFile(std::string(ZLHUB_PROFILE_DIR) + "/" + profile));
        std::map<uint32_t, json> items;
        for (const json &item : succeedJson({"--board", board, "list"}))
            items[item.at("id")] = item;
        return items;
    };
    // Expected on all five profiles below. 0x030D0026 is checked apart from these, because it
    // depends on the E-cores.
    const uint32_t cpuItems[] = {0x030600F0, 0x030600F5, 0x030600F9, 0x03060013,
                                 0x03060015, 0x030D0012, 0x030D0022, 0x030D0028};
    for (const char *profile :
         {"default.json", "locked.json", "no-ecores.json", "turbo-off.json", "no-igd.json"}) {
        SCOPED_TRACE(profile);
        std::map<uint32_t, json> items = listed(profile);
        for (uint32_t id : cpuItems)
            EXPECT_EQ(items.count(id), 1u) << std::hex << id;
        EXPECT_EQ(items.count(0x030D0026), std::string(profile) == "no-ecores.json" ? 0u : 1u);
        if (std::string(profile) == "no-ecores.json") {
            // The item that selects E-core groups stays in the list without E-cores, with no group
            // left to choose.
            EXPECT_EQ(items.at(0x030600F5).at("count"), 0);
        }
    }
    std::map<uint32_t, json> standard = listed("default.json");
    // Exact ranges are checked on the default profile alone; at() throws if one of these ids is
    // not listed.
    EXPECT_EQ(standard.at(0x030600F0).at("count"), 8);
    EXPECT_EQ(standard.at(0x03060013).at("step"), 1);
    EXPECT_GT(standard.at(0x03060013).at("count"), 0);
    EXPECT_EQ(standard.at(0x030600F9).at("base"), 8);
    EXPECT_EQ(standard.at(0x030600F9).at("count"), 76);
}

// dlopen searches its library path, not the current folder, for a name
// without a '/'; the tool loads the file the name gives.
TEST_F(ZlhubTool, PluginGivenByABareFileNameIsLoadedFromTheCurrentFolder)
{
    const std::filesystem::path folder = std::filesystem::path(temporaryPath("x")).parent_path();
    // The plug-in has to lie in the folder under a plain name, so that the command line can give
    // it without any '/'.
    std::filesystem::copy_file(ZLHUB_PLUGIN, folder / "myplug.so");
    const std::filesystem::path before = std::filesystem::current_path();
    // The current folder belongs to the whole test process, and the test relies on zlhub being
    // started in it.
    std::filesystem::current_path(folder);
    ZlhubRun run = runZlhub({"--plugin", "myplug.so", "--json", "get", "0x040600A0"});
    // Put back before any check: a failed ASSERT_EQ leaves the test at once, and TearDown then
    // removes the folder, which must not be the current one by that time.
    std::filesystem::current_path(before);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(json::parse(run.out).at("value"), 0x18);
}

// One command line that must fail. A case without --plugin gets the real plug-in in the loop
// below.
struct ErrorCase {
    const char *what;
    std::vector<std::string> arguments;
    const char *message; // a part of the one message line, or null where the simulator words it
};

TEST_F(ZlhubTool, MistakesGiveOneMessageAndLeaveTheBoardProfileUnchanged)
{
    std::string board = boardCopy();
    std::string boardBefore = readFile(board);
    // Serves as a board that cannot be read, and as the second board of a run that names two.
    std::string malformed = temporaryPath("malformed.profile");
    const std::string malformedText = "this is not a board profile {\n";
    writeFile(malformed, malformedText);
    const std::string folder = std::filesystem::path(malformed).parent_path().string();

    // The 32-bit limits are tried one step outside: 0x100000000 is 2^32 and -2147483649 is -2^31 -
    // 1. Both must be refused, not wrapped to a value that fits.
    const ErrorCase cases[] = {
        {"unknown id", {"--board", board, "get", "0x12345678"}, "unknown item 0x12345678"},
        {"unknown name", {"--board", board, "describe", "No such item"}, "unknown item \"No such item\""},
        {"set unknown", {"--board", board, "set", "0x7F0600A0", "1"}, "unknown item 0x7F0600A0"},
        {"letters in value", {"--board", board, "set", "0x040600A0", "12x"}, "malformed value \"12x\""},
        {"value beyond 32 bits", {"--board", board, "set", "0x040600A0", "0x100000000"}, "malformed value"},
        {"value below 32 bits", {"--board", board, "set", "0x040600A0", "-2147483649"}, "malformed value"},
        {"malformed operation",
         {"--board", board, "set", "0x040600A0", "1", "--operation", "x"},
         "malformed operation"},
        {"malformed data", {"--board", board, "get", "0x040600A0", "--data", "0g"}, "malformed data"},
        {"set without a value", {"--board", board, "set", "0x040600A0"}, "set needs a VALUE"},
        {"sub-value without =",
         {"--board", board, "set", "0x030D0012", "--sub", "offset949"},
         "malformed sub-value"},
        {"sub-value of an unknown key",
         {"--board", board, "set", "0x030D0012", "--sub", "volts=1"},
         "malformed sub-value \"volts=1\""},
        {"sub-value beyond 32 bits",
         {"--board", board, "set", "0x030D0012", "--sub", "1=0x100000000"},
         "malformed sub-value"},
        {"sub-values and data",
         {"--board", board, "set", "0x030D0012", "--sub", "1=1", "--data", "00"},
         nullptr},
        // A mistake in a later command of a run: nothing of the run is kept.
        {"unknown item after a set",
         {"--board", board, "set", "CPU Fan", "2", "--operation", "1", "+", "get", "0x12345678"},
         "unknown item 0x12345678"},
        {"two boards",
         {"--board", board, "get", "CPU Fan", "+", "--board", malformed, "get", "CPU Fan"},
         "--board given twice"},
        {"empty command after +", {"--board", board, "get", "CPU Fan", "+"}, "no command given"},
        {"malformed data size",
         {"--board", board, "get", "0x040600A0", "--data-size", "-1"},
         "malformed data size"},
        {"missing value", {"--board", board, "set", "0x040600A0"}, nullptr},
        {"unknown command", {"--board", board, "frobnicate"}, nullptr},
        {"missing profile", {"--board", temporaryPath("absent.profile"), "list"}, nullptr},
        {"malformed profile", {"--board", malformed, "list"}, nullptr},
        {"missing plug-in",
         {"--board", board, "--plugin", temporaryPath("libabsent.so"), "list"},
         "cannot load the plug-in"},
        {"empty plug-in path", {"--board", board, "--plugin", "", "list"}, "the plug-in path is empty"},
        {"a folder as the plug-in",
         {"--board", board, "--plugin", folder, "list"},
         "is a directory; expected the plug-in's library file"},
        // The driver stand-in loads as any library does, but registers no items.
        {"a library that is not the plug-in",
         {"--board", board, "--plugin", ZLHUB_NOT_PLUGIN, "list"},
         "not the plug-in: it exports no main, mainA, mainW"},
        // --sub lets VALUE be left out: on any other item that would set it to 0.
        {"sub-values for a switch",
         {"--board", board, "set", "CPU Fan", "--sub", "offset=1", "--operation", "1"},
         "--sub is for structured items (kind 0x0D) only, but item \"CPU Fan\" (0x04070010) is of kind 0x07 "
         "switch"},
        {"sub-values for a header",
         {"--board", board, "set", "0x040600A0", "1", "--sub", "1=1"},
         "item 0x040600A0 is of kind 0x06 value"},
    };
    for (const ErrorCase &c : cases) {
        // Each case on the same board, so that a save by one shows in its own check only.
        writeFile(board, boardBefore);
        // The cases are const and the line may still grow, so the loop works on a copy.
        std::vector<std::string> arguments = c.arguments;
        // A case about the plug-in brings its own path, and the real one must not be added beside
        // it.
        if (std::find(arguments.begin(), arguments.end(), "--plugin") == arguments.end())
            arguments.insert(arguments.begin(), {"--plugin", ZLHUB_PLUGIN});
        ZlhubRun run = runZlhub(arguments);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        // Nothing of the run is printed, not even the answer of a good command that stands before
        // the mistake.
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_THAT(run.err, StartsWith("zlhub: ")) << c.what;
        // One newline, which the next check finds at the very end, means exactly one complete
        // line.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
        EXPECT_THAT(run.err, testing::EndsWith("\n")) << c.what;
        if (c.message != nullptr) {
            EXPECT_THAT(run.err, HasSubstr(c.message)) << c.what;
        }
        // The board starts out compact and a save writes it indented, so even a save of unchanged
        // values fails here.
        EXPECT_EQ(readFile(board), boardBefore) << c.what;
        EXPECT_EQ(readFile(malformed), malformedText) << c.what;
    }
}

} // namespace
