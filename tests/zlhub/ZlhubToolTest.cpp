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

class ZlhubTool : public testing::Test {
  protected:
    void TearDown() override
    {
        std::filesystem::remove_all(std::filesystem::path(temporaryPath("x")).parent_path());
    }

    // Runs zlhub with the real plug-in and expects it to succeed silently on stderr.
    static ZlhubRun succeed(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--plugin", ZLHUB_PLUGIN});
        ZlhubRun run = runZlhub(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return run;
    }

    static json succeedJson(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "--json");
        ZlhubRun run = succeed(arguments);
        return json::parse(run.out);
    }

    // Runs zlhub with the real plug-in and expects an item to refuse: exit code 2, the report on
    // stdout, one line on stderr.
    static ZlhubRun refused(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--plugin", ZLHUB_PLUGIN});
        ZlhubRun run = runZlhub(arguments);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_THAT(run.err, StartsWith("zlhub: item "));
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        return run;
    }

    // A copy of a valid board profile that the test may let zlhub change. It is written compactly,
    // unlike the indented profile the board saves, so that any save shows in its bytes.
    static std::string boardCopy()
    {
        std::string path = temporaryPath("board.profile");
        writeFile(path, nlohmann::ordered_json::parse(readFile(ZLHUB_BOARD_PROFILE)).dump());
        return path;
    }
};

// The general items, then one header per chain that has one, each first in its group.
const uint32_t generalItems[] = {0x000600A0, 0x00060001, 0x00060008, 0x00060009, 0x00070005, 0x0006000C};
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

    ASSERT_GE(ids.size(), std::size(generalItems) + std::size(groupHeaders) - 1);
    EXPECT_TRUE(std::equal(std::begin(generalItems), std::end(generalItems), ids.begin()));

    // Chains run in group order and each starts with its header, so the groups
    // appear in that order, each contiguous and led by its header.
    std::vector<uint32_t> groupsSeen;
    for (size_t i = 0; i < ids.size(); ++i) {
        uint32_t group = ids[i] >> 24;
        if (i == 0 || group != ids[i - 1] >> 24) {
            EXPECT_EQ(std::count(groupsSeen.begin(), groupsSeen.end(), group), 0)
                << "group " << group << " is not contiguous";
            groupsSeen.push_back(group);
            if (group != 0x13) {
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
    EXPECT_EQ(seenWithHeaders, headerGroups);

    // What the text list shows: the descriptor, group, kind, the flags' names, the range in
    // quantities, and the value the item's get answered with its status.
    const char *fields[] = {"id",        "idHex",      "name",         "nameGiven",     "fan",
                            "group",     "groupName",  "kind",         "kindName",      "flags",
                            "flagNames", "otherFlags", "defaultValue", "base",          "step",
                            "count",     "labels",     "settings",     "lowerLimit",    "upperLimit",
                            "unit",      "firstIndex", "lastIndex",    "firstQuantity", "lastQuantity",
                            "value",     "quantity",   "label",        "status",        "statusName"};
    for (const json &item : list) {
        EXPECT_EQ(item.size(), std::size(fields)) << item.dump();
        for (const char *field : fields)
            EXPECT_TRUE(item.contains(field)) << field << " missing in " << item.dump();
    }
    for (uint32_t header : groupHeaders) {
        auto found = std::find(ids.begin(), ids.end(), header);
        ASSERT_NE(found, ids.end()) << std::hex << header;
        const json &item = list[found - ids.begin()];
        // A header has no name of its own: it shows its group's.
        EXPECT_EQ(item.at("name"), item.at("groupName"));
        EXPECT_FALSE(item.at("nameGiven"));
        EXPECT_EQ(item.at("flags"), 0x40000000);
        EXPECT_TRUE(item.at("labels").is_null());
    }
    EXPECT_EQ(list[1].at("name"), "Item flag");
    EXPECT_EQ(list[1].at("value"), 0x40);
    EXPECT_EQ(list[1].at("status"), 1);
    EXPECT_EQ(list[1].at("statusName"), "success");
    EXPECT_EQ(list[1].at("groupName"), "general");
    EXPECT_EQ(list[1].at("flagNames"), json::array({"fixed"}));
    EXPECT_TRUE(list[1].at("unit").is_null());
    EXPECT_EQ(list[4].at("name"), "New CPU Installed");
    EXPECT_EQ(list[4].at("kind"), 7);
    EXPECT_EQ(list[4].at("kindName"), "switch");
    EXPECT_EQ(list[4].at("step"), 1);
    EXPECT_EQ(list[4].at("count"), 2);
    EXPECT_EQ(list[4].at("lastIndex"), 1);

    std::map<uint32_t, json> byId;
    for (const json &item : list)
        byId[item.at("id")] = item;
    const json &fan = byId.at(0x04070010);
    EXPECT_EQ(fan.at("group"), 4);
    EXPECT_EQ(fan.at("groupName"), "fan control");
    EXPECT_EQ(fan.at("status"), 33);
    EXPECT_EQ(fan.at("flagNames"), json::array());
    const json &ratio = byId.at(0x03060013);
    EXPECT_EQ(ratio.at("groupName"), "CPU overclocking");
    EXPECT_EQ(ratio.at("unit"), "x");
    EXPECT_EQ(ratio.at("firstQuantity"), ratio.at("base"));
    EXPECT_EQ(ratio.at("quantity"), ratio.at("base").get<int>() + ratio.at("value").get<int>());
    EXPECT_EQ(byId.at(0x030600F9).at("flagNames"), json::array({"reading"}));
    // 0x08000000 has no meaning the host knows: it stays a number.
    const json &voltage = byId.at(0x030D0012);
    EXPECT_EQ(voltage.at("flagNames"), json::array());
    EXPECT_EQ(voltage.at("otherFlags"), 0x08000000);
}

TEST_F(ZlhubTool, ListTextShowsEachItemWithKindRangeValueAndStatus)
{
    ZlhubRun run = succeed({"list", "--wide"});
    std::vector<std::string> lines;
    std::istringstream text(run.out);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    ASSERT_GT(lines.size(), std::size(generalItems));

    // lines[0] is the column header; then one row per item, the id first.
    const struct {
        size_t row;
        std::vector<const char *> parts;
    } rows[] = {
        {1, {"0x000600A0", "general", "0x06 value", "fixed", "0x00000000 (0)", "1 success"}},
        {2, {"0x00060001", "general", "Item flag", "fixed", "0x00000040 (64)", "1 success"}},
        {5,
         {"0x00070005", "New CPU Installed", "0x07 switch", "base 0x00000000 step 1 count 2", "1 success"}},
    };
    EXPECT_THAT(lines[0], StartsWith("ID          GROUP"));
    for (const auto &row : rows) {
        EXPECT_THAT(lines[row.row], StartsWith(row.parts[0]));
        for (const char *part : row.parts)
            EXPECT_THAT(lines[row.row], HasSubstr(part)) << "row " << row.row;
    }
    auto header = std::find_if(lines.begin(), lines.end(),
                               [](const std::string &line) { return line.rfind("0x040600A0", 0) == 0; });
    ASSERT_NE(header, lines.end());
    EXPECT_THAT(*header, HasSubstr("fan control"));
    EXPECT_THAT(*header, HasSubstr("0x00000018 (24)"));
    auto ratio = std::find_if(lines.begin(), lines.end(),
                              [](const std::string &line) { return line.rfind("0x03060013", 0) == 0; });
    ASSERT_NE(ratio, lines.end());
    EXPECT_THAT(*ratio, HasSubstr("count 54 (32x to 85x)"));
    EXPECT_THAT(*ratio, HasSubstr("0x0000001C (28, 60x)"));
}

std::string fmt(int32_t status)
{
    return std::to_string(status);
}

struct CallCase {
    std::vector<std::string> arguments;
    int32_t status;
    uint32_t value;
};

TEST_F(ZlhubTool, GetAndSetAnswerAsTheItemsDo)
{
    const CallCase cases[] = {
        {{"get", "0x040600A0"}, 1, 0x18},
        {{"get", "67502240"}, 1, 0x18}, // the same header by its decimal id
        {{"get", "0x060600A0"}, 1, 3},
        {{"get", "Item flag"}, 1, 0x40},
        {{"get", "New CPU Installed"}, 1, 0},
        {{"get", "0x04070010"}, 33, 0},
    };
    for (const CallCase &c : cases) {
        json result = succeedJson(c.arguments);
        EXPECT_EQ(result.at("status"), c.status) << c.arguments[1];
        EXPECT_EQ(result.at("value"), c.value) << c.arguments[1];
        EXPECT_EQ(result.at("dataSize"), 0);
        EXPECT_EQ(result.at("data"), json::array());
    }
}

// An item that answers anything but success gives exit code 2: the report on stdout, the item and
// its status on stderr. Headers cannot be set, and the host's record keeps the value passed.
TEST_F(ZlhubTool, AnItemThatRefusesGivesExitCode2WithTheReport)
{
    const CallCase cases[] = {
        {{"set", "0x040600A0", "5"}, 2, 5},
        {{"set", "0x040600A0", "-1", "--operation", "1"}, 2, 0xFFFFFFFF},
        {{"set", "Item flag", "0x7"}, 2, 7},
        // A structured item's block does not fit a lent area of 87 bytes.
        {{"get", "Global Core SVID Voltage", "--data-size", "87"}, 64, 0},
    };
    for (const CallCase &c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "--json");
        ZlhubRun run = refused(arguments);
        json result = json::parse(run.out);
        EXPECT_EQ(result.at("status"), c.status) << c.arguments[1];
        EXPECT_EQ(result.at("value"), c.value) << c.arguments[1];
        EXPECT_THAT(run.err, HasSubstr(c.arguments[1])) << run.err;
        EXPECT_THAT(run.err, HasSubstr(fmt(c.status))) << run.err;
    }
    ZlhubRun text = refused({"set", "0x040600A0", "5"});
    EXPECT_THAT(text.out, HasSubstr("2 not supported"));
    EXPECT_EQ(text.err, "zlhub: item 0x040600A0 answered 2 not supported to set; the board was not saved\n");
    EXPECT_EQ(json::parse(refused({"--json", "set", "0x040600A0", "5"}).out).at("statusName"),
              "not supported");
}

// A refusal ends the run: the commands after it do not run, and the board keeps nothing of the
// commands before it.
TEST_F(ZlhubTool, AChainWhoseItemRefusesSavesNothing)
{
    std::string board = boardCopy();
    const std::string before = readFile(board);
    ZlhubRun run = refused({"--board", board, "--json", "set", "0x04070010", "1", "--operation", "1", "+",
                            "set", "0x040600A0", "5", "+", "get", "0x04070010"});
    json steps = json::parse(run.out);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].at("status"), 1);
    EXPECT_EQ(steps[1].at("status"), 2);
    EXPECT_EQ(readFile(board), before);
    EXPECT_EQ(succeedJson({"--board", board, "get", "0x04070010"}).at("value"), 0);
}

// A save that fails after every command succeeded (the disk filled up, faked with a file-size limit
// below the profile's size) still reports what the commands did, then says the board's profile is as
// it was, with exit code 4.
TEST_F(ZlhubTool, ASaveThatFailsAfterTheCommandsStillReportsThem)
{
    const std::string board = boardCopy();
    const std::string before = readFile(board);
    const std::filesystem::path folder = std::filesystem::path(board).parent_path();
    for (bool asJson : {true, false}) {
        SCOPED_TRACE(asJson ? "json" : "text");
        std::vector<std::string> arguments{"--plugin",   ZLHUB_PLUGIN, "--board",     board, "set",
                                           "0x04070010", "1",          "--operation", "1"};
        if (asJson)
            arguments.insert(arguments.begin(), "--json");
        ZlhubRun run = finishTool(startTool(ZLHUB_PROGRAM, arguments, folder, ToolLimits{4096}));
        EXPECT_EQ(run.exitCode, 4) << run.err;
        if (asJson)
            EXPECT_EQ(json::parse(run.out).at("status"), 1);
        else
            EXPECT_THAT(run.out, HasSubstr("1 success"));
        EXPECT_THAT(run.err, StartsWith("zlhub: the board was not saved after the commands, so its profile "
                                        "is as it was before the run, not as the commands left the board: "));
        EXPECT_THAT(run.err, HasSubstr("File too large"));
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(readFile(board), before);
    }
}

// A profile that cannot be saved is refused before any command runs: exit 1, nothing on stdout,
// the profile as it was.
TEST_F(ZlhubTool, AReadOnlyBoardIsRefusedBeforeAnyCommandRuns)
{
    const std::string board = boardCopy();
    const std::string before = readFile(board);
    std::filesystem::permissions(board, std::filesystem::perms::owner_read |
                                            std::filesystem::perms::group_read |
                                            std::filesystem::perms::others_read);
    for (const std::vector<std::string> &command :
         {std::vector<std::string>{"get", "0x04070010"},
          std::vector<std::string>{"set", "0x04070010", "1", "--operation", "1"}}) {
        std::vector<std::string> arguments{"--plugin", ZLHUB_PLUGIN, "--board", board};
        arguments.insert(arguments.end(), command.begin(), command.end());
        ZlhubRun run = runZlhub(arguments);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, HasSubstr("is read-only"));
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(readFile(board), before);
    }
}

TEST_F(ZlhubTool, GetTextGivesStatusMeaningAndValueInHexAndDecimal)
{
    ZlhubRun run = succeed({"get", "0x040600A0"});
    EXPECT_THAT(run.out, HasSubstr("0x040600A0"));
    EXPECT_THAT(run.out, HasSubstr("1 success"));
    EXPECT_THAT(run.out, HasSubstr("0x00000018 (24)"));
    EXPECT_THAT(run.out, testing::Not(HasSubstr("dataSize")));
}

TEST_F(ZlhubTool, DataAreaIsHandedToTheItemAndShownAfterTheCall)
{
    // A header item does not use the area, so the bytes and the size come back as given.
    json given = succeedJson({"get", "0x040600A0", "--data", "01:02 ff"});
    EXPECT_EQ(given.at("dataSize"), 3);
    EXPECT_EQ(given.at("data"), json::array({"01 02 FF"}));
    json zeroed = succeedJson({"get", "0x040600A0", "--data-size", "20"});
    EXPECT_EQ(zeroed.at("dataSize"), 20);
    EXPECT_EQ(zeroed.at("data"),
              json::array({"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00"}));

    ZlhubRun text = succeed({"get", "0x040600A0", "--data", "0a0b"});
    EXPECT_THAT(text.out, HasSubstr("dataSize"));
    EXPECT_THAT(text.out, HasSubstr("0A 0B"));
}

TEST_F(ZlhubTool, DescribeGivesTheTenDescriptorFields)
{
    json item = succeedJson({"describe", "New CPU Installed"});
    EXPECT_EQ(item, json::parse(R"({"id": 458757, "idHex": "0x00070005", "name": "New CPU Installed",
        "nameGiven": true, "fan": null, "settings": [], "flags": 1073741824, "defaultValue": 0, "base": 0, "step": 1,
        "count": 2, "labels": null, "lowerLimit": 0, "upperLimit": 0})"));
    json header = succeedJson({"describe", "0x040600A0"});
    EXPECT_EQ(header.at("name"), "fan control");
    EXPECT_EQ(header.at("flags"), 0x40000000);

    ZlhubRun text = succeed({"describe", "0x00060001"});
    for (const char *field : {"id", "name", "flags", "defaultValue", "base", "step", "count", "optionLabels",
                              "lowerLimit", "upperLimit"})
        EXPECT_THAT(text.out, HasSubstr(field));
    EXPECT_THAT(text.out, HasSubstr("\"Item flag\""));
}

TEST_F(ZlhubTool, TraceGivesTheTracesOfLoadingVerbatimAndInOrder)
{
    ZlhubRun run = succeed({"trace"});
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
    ZlhubRun after = runZlhub({"get", "0x040600A0", "--json", "--plugin", ZLHUB_PLUGIN});
    ASSERT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(json::parse(after.out), result);
}

TEST_F(ZlhubTool, SucceedsOnAGivenBoardProfile)
{
    std::string board = boardCopy();
    json first = succeedJson({"--board", board, "get", "0x040600A0"});
    EXPECT_EQ(first.at("value"), 0x18);
    json second = succeedJson({"get", "0x040600A0", "--board", board});
    EXPECT_EQ(second, first);
}

// The data bytes of a UEFI variable in a board profile (lines of hex bytes).
std::vector<unsigned> variableData(const json &profile, const std::string &name)
{
    std::vector<unsigned> bytes;
    for (const json &variable : profile.at("uefiVariables")) {
        if (variable.at("name") != name)
            continue;
        for (const json &line : variable.at("data")) {
            std::istringstream hex(line.get<std::string>());
            unsigned byte;
            while (hex >> std::hex >> byte)
                bytes.push_back(byte);
        }
    }
    return bytes;
}

// "CPU Fan" (0x04070010; the monitor's reading of that name is 0x06040013) is byte 0 of ZelkVexfanSetupData,
// read and written through the BIOS's variable mailbox. A stored setting outlives the process; a set without
// the store bit in its operation changes nothing.
TEST_F(ZlhubTool, VariableBackedSettingLastsInTheBoardProfile)
{
    std::string board = boardCopy();
    json before = json::parse(readFile(board));
    unsigned factory = variableData(before, "ZelkVexfanSetupData").at(0);
    EXPECT_EQ(succeedJson({"--board", board, "get", "0x04070010"}).at("value"), factory);

    const unsigned chosen = 1;
    ASSERT_NE(factory, chosen);
    json set =
        succeedJson({"--board", board, "set", "0x04070010", std::to_string(chosen), "--operation", "1"});
    EXPECT_EQ(set.at("status"), 1);

    json after = json::parse(readFile(board));
    std::vector<unsigned> expected = variableData(before, "ZelkVexfanSetupData");
    expected[0] = chosen;
    EXPECT_EQ(variableData(after, "ZelkVexfanSetupData"), expected);
    for (const char *other : {"Setup", "ZelkFanSetupFeatures", "VARSTORE_OCMR_SETTINGS_NAME"})
        EXPECT_EQ(variableData(after, other), variableData(before, other)) << other;

    json read = succeedJson({"--board", board, "get", "0x04070010"});
    EXPECT_EQ(read.at("value"), chosen);
    EXPECT_EQ(read.at("status"), 1); // not the item's default (0)

    // Operation 2 alone ("apply now") does not store.
    succeedJson({"--board", board, "set", "0x04070010", "0", "--operation", "2"});
    EXPECT_EQ(succeedJson({"--board", board, "get", "0x04070010"}).at("value"), chosen);

    // The default value answers status 33 (success with the default bit).
    succeedJson({"--board", board, "set", "0x04070010", "0", "--operation", "1"});
    read = succeedJson({"--board", board, "get", "0x04070010"});
    EXPECT_EQ(read.at("value"), 0);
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
    ASSERT_EQ(sub.size(), 3u);
    const char *names[] = {"offset", "target", "mode"};
    const int counts[] = {1999, 1671, 2};
    const int bases[] = {-999, 250, 0};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sub[i].at("key"), i);
        EXPECT_EQ(sub[i].at("name"), names[i]);
        EXPECT_EQ(sub[i].at("count"), counts[i]);
        EXPECT_EQ(sub[i].at("signedBase"), bases[i]);
        EXPECT_EQ(sub[i].at("flags"), 0x08000000);
    }
    EXPECT_EQ(sub[1].at("defaultValue"), 750);

    EXPECT_EQ(sub[0].at("quantity"), 0);
    EXPECT_EQ(sub[0].at("unit"), "mV");
    EXPECT_TRUE(sub[1].at("quantity").is_null()); // index 0: no target
    EXPECT_TRUE(sub[2].at("unit").is_null());

    json run = succeedJson({"set", "Global Core SVID Voltage", "--sub", "offset=949", "--sub", "mode=0",
                            "--index", "+", "get", "Global Core SVID Voltage"});
    ASSERT_TRUE(run.is_array());
    ASSERT_EQ(run.size(), 2u);
    EXPECT_EQ(run[0].at("status"), 1);
    EXPECT_EQ(run[0].at("dataSize"), 20);
    EXPECT_EQ(run[0].at("data"),
              json::array({"00 00 00 00 B5 03 00 00 02 00 00 00 00 00 00 00", "FF FF FF FF"}));
    EXPECT_EQ(run[1].at("subValues")[0].at("value"), 949);
    EXPECT_EQ(run[1].at("subValues")[0].at("quantity"), -50);
    EXPECT_EQ(run[1].at("subValues")[2].at("value"), 0);

    ZlhubRun text = succeed({"get", "Global Core SVID Voltage"});
    EXPECT_THAT(text.out,
                HasSubstr("sub-values    offset  999 (0 mV)       default 0 (-999 mV), indexes 0 to 1998 "
                          "(-999 mV to 999 mV), base 0x00FFFC19 (-999), step 1, count 1999, flags "
                          "0x08000000\n"));
    EXPECT_THAT(text.out, HasSubstr("              0xFFFFFFFF\n"));
}

// What a person types is what the item gets: a -50 mV offset is index 949 of the core offset, and
// it lasts on the board for the next process to read.
// The fan source items exchange lists of 32-bit entries: --entries builds the list and its
// terminator as the data area, and a get shows the list the item answers, up to its terminator.
TEST_F(ZlhubTool, FanSourceListsAreExchangedAsEntries)
{
    json run = succeedJson({"set", "VEXFAN Multi Source Switch", "--entries", "2,0x06030012,0x0406002C", "+",
                            "get", "VEXFAN Multi Source Switch", "--value", "2", "+", "get",
                            "VEXFAN Multi Source Switch", "--value", "3"});
    ASSERT_EQ(run.size(), 3u);
    EXPECT_EQ(run[0].at("dataSize"), 16);
    EXPECT_EQ(run[0].at("data"), json::array({"02 00 00 00 12 00 03 06 2C 00 06 04 FF FF FF FF"}));
    EXPECT_EQ(run[0].at("entries"), json::array({2, 0x06030012, 0x0406002C}));
    EXPECT_EQ(run[1].at("statusName"), "success");
    EXPECT_EQ(run[1].at("value"), 2);
    EXPECT_EQ(run[1].at("dataSize"), 8);
    EXPECT_EQ(run[1].at("entries"), json::array({0x06030012, 0x0406002C}));
    EXPECT_EQ(run[2].at("entries"), json::array()); // a fan never set
    EXPECT_FALSE(run[1].contains("subValues"));

    ZlhubRun text = succeed({"set", "SIO Fan Source", "--entries", "1,45", "+", "get",
                             "VEXFAN Multi Source Switch", "--value", "1"});
    EXPECT_THAT(text.out, HasSubstr("entries       0x00000001 0x0000002D\n"));
    EXPECT_THAT(text.out, HasSubstr("dataSize      0\ndata          (none)\nentries       (none)\n"));
}

TEST_F(ZlhubTool, AVoltageOffsetGivenInMillivoltsIsSetAndReadBack)
{
    std::string board = boardCopy();
    json set = succeedJson({"--board", board, "set", "Global Core SVID Voltage", "--sub", "offset=-50mV"});
    EXPECT_EQ(set.at("data"), json::array({"00 00 00 00 B5 03 00 00 FF FF FF FF"}));

    json read = succeedJson({"--board", board, "get", "Global Core SVID Voltage"});
    const json &offset = read.at("subValues").at(0);
    EXPECT_EQ(offset.at("name"), "offset");
    EXPECT_EQ(offset.at("value"), 949);
    EXPECT_EQ(offset.at("quantity"), -50);
    EXPECT_EQ(offset.at("unit"), "mV");
    EXPECT_THAT(succeed({"--board", board, "get", "Global Core SVID Voltage"}).out,
                HasSubstr("offset  949 (-50 mV)"));
}

// A ratio given as the ratio itself ("42x") is staged as its index above the item's base.
TEST_F(ZlhubTool, ARatioGivenAsTheRatioItselfIsCommitted)
{
    std::string board = boardCopy();
    json run = succeedJson({"--board",     board,
                            "set",         "Physical performance core select",
                            "2",           "+",
                            "set",         "Performance Core Ratio",
                            "42x",         "--operation",
                            "2",           "+",
                            "set",         "Physical performance core select",
                            "255",         "+",
                            "set",         "Performance Core Ratio",
                            "0",           "--index",
                            "--operation", "2"});
    json read = succeedJson({"--board", board, "set", "Physical performance core select", "2", "+", "get",
                             "Performance Core Ratio"});
    EXPECT_EQ(read[1].at("quantity"), 42);
    EXPECT_EQ(read[1].at("unit"), "x");
    EXPECT_EQ(read[1].at("value").get<int>(),
              42 - succeedJson({"describe", "Performance Core Ratio"}).at("base").get<int>());
}

// --raw passes a plain number the item's range does not hold: "CPU Fan" has two values in its
// descriptor, but its BIOS setting knows a third; the system agent's offset block gives 0 to 999,
// but the item takes the negative offsets it reads too.
TEST_F(ZlhubTool, RawPassesAnIndexBeyondTheRange)
{
    std::string board = boardCopy();
    succeedJson({"--board", board, "set", "0x04070010", "2", "--raw", "--operation", "1"});
    EXPECT_EQ(succeedJson({"--board", board, "get", "0x04070010"}).at("value"), 2);
    json raw = succeedJson({"set", "CPU System Agent Voltage", "--raw", "--sub", "offset=-50"});
    EXPECT_EQ(raw.at("data"), json::array({"00 00 00 00 CE FF FF FF FF FF FF FF"}));
}

TEST_F(ZlhubTool, CommandsOfOneRunPrintInOrder)
{
    ZlhubRun run = succeed({"get", "0x04070010", "+", "describe", "0x04070010", "+", "get", "0x040600A0"});
    size_t first = run.out.find("id            0x04070010\nstatus");
    size_t second = run.out.find("\nid            0x04070010 (kind");
    size_t third = run.out.find("\nid            0x040600A0\nstatus");
    EXPECT_NE(first, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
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
    const unsigned group0 = before[1].at("value");
    const unsigned group2 = before[3].at("value");
    const unsigned chosen = group2 == 10 ? 11 : 10;

    json run = succeedJson({"--board",
                            board,
                            "set",
                            "Physical performance core select",
                            "2",
                            "+",
                            "set",
                            "Performance Core Ratio",
                            std::to_string(chosen),
                            "--index",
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
                            "--index",
                            "--operation",
                            "2"});
    for (const json &step : run)
        EXPECT_EQ(step.at("status"), 1);

    json after = succeedJson({"--board", board, "set", "Physical performance core select", "2", "+", "get",
                              "Performance Core Ratio", "+", "set", "Physical performance core select", "0",
                              "+", "get", "Performance Core Ratio"});
    EXPECT_EQ(after[1].at("value"), chosen);
    EXPECT_EQ(after[3].at("value"), group0);

    // Staged but not committed: nothing changes, and the run says so.
    ZlhubRun staged =
        runZlhub({"--plugin", ZLHUB_PLUGIN, "--board", board, "set", "Physical performance core select", "2",
                  "+", "set", "Performance Core Ratio", "3", "--index", "--operation", "2"});
    EXPECT_EQ(staged.exitCode, 0);
    EXPECT_THAT(staged.err, HasSubstr("did not commit"));
    json unchanged = succeedJson({"--board", board, "set", "Physical performance core select", "2", "+",
                                  "get", "Performance Core Ratio"});
    EXPECT_EQ(unchanged[1].at("value"), chosen);
}

// The CPU group on the board profiles of other processors: "CPU L2 Voltage"
// needs E-core groups, "CPU Graphics Frequency" integrated graphics and "CPU
// Cache Ratio" a ring that overclocks, which a locked part's does not.
TEST_F(ZlhubTool, CpuItemsFollowTheProcessorOfTheProfile)
{
    auto listed = [](const std::string &profile) {
        std::string board = temporaryPath(profile);
        writeFile(board, readFile(std::string(ZLHUB_PROFILE_DIR) + "/" + profile));
        std::map<uint32_t, json> items;
        for (const json &item : succeedJson({"--board", board, "list"}))
            items[item.at("id")] = item;
        return items;
    };
    const uint32_t cpuItems[] = {0x03010011, 0x030600F0, 0x030600F5, 0x030600F9, 0x03060013,
                                 0x03060015, 0x03060F0A, 0x030D0012, 0x030D0022, 0x030D0028};
    for (const char *profile :
         {"default.json", "locked.json", "no-ecores.json", "turbo-off.json", "no-igd.json"}) {
        SCOPED_TRACE(profile);
        std::map<uint32_t, json> items = listed(profile);
        for (uint32_t id : cpuItems)
            EXPECT_EQ(items.count(id), 1u) << std::hex << id;
        EXPECT_EQ(items.count(0x030D0026), std::string(profile) == "no-ecores.json" ? 0u : 1u);
        EXPECT_EQ(items.count(0x03010060), std::string(profile) == "no-igd.json" ? 0u : 1u);
        EXPECT_EQ(items.count(0x030600FD), std::string(profile) == "locked.json" ? 0u : 1u);
        if (std::string(profile) == "no-ecores.json") {
            EXPECT_EQ(items.at(0x030600F5).at("count"), 0);
        }
    }
    std::map<uint32_t, json> standard = listed("default.json");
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
    std::filesystem::copy_file(ZLHUB_PLUGIN, folder / "myplug.so");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    ZlhubRun run = runZlhub({"--plugin", "myplug.so", "--json", "get", "0x040600A0"});
    std::filesystem::current_path(before);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(json::parse(run.out).at("value"), 0x18);
}

// hold-mutex plays another hardware tool that keeps a bus mutex for a time of the board's clock: the
// plug-in's accesses in the later commands of the run wait for it, up to the plug-in's 500 ms bound.
TEST_F(ZlhubTool, HoldMutexMakesTheLaterCommandsWaitForTheBusUpToThePluginsBound)
{
    const std::string isa = "Global\\Access_ISABUS.HTP.Method";
    json unheld = succeedJson({"hold-mutex", "isa", "0", "+", "get", "CPU"});
    json waited = succeedJson({"hold-mutex", "isa", "300", "+", "get", "CPU"});
    EXPECT_EQ(waited[0].at("mutex"), isa);
    EXPECT_EQ(waited[0].at("heldMs"), 300);
    EXPECT_EQ(waited[1].at("statusName"), "success");
    EXPECT_EQ(waited[1].at("value"), unheld[1].at("value"));
    EXPECT_GE(waited[0].at("laterCommandsMs").get<uint32_t>(), 300u);
    EXPECT_LT(unheld[0].at("laterCommandsMs").get<uint32_t>(), 100u);
    // The monitor is behind the ISA-bus mutex only: a hold of the SMBus one does not delay it.
    json smbus = succeedJson({"hold-mutex", "smbus", "100000", "+", "get", "CPU"});
    EXPECT_EQ(smbus[0].at("mutex"), "Global\\Access_SMBUS.HTP.Method");
    EXPECT_LT(smbus[0].at("laterCommandsMs").get<uint32_t>(), 100u);

    // Past the bound the read fails, once the plug-in waited its 500 ms.
    ZlhubRun kept = refused({"hold-mutex", "isa", "100000", "+", "get", "CPU"});
    EXPECT_THAT(kept.out, StartsWith("holding " + isa + " for 100000 ms\nreleased " + isa +
                                     " (the commands after it ran 5"));
    EXPECT_THAT(kept.out, HasSubstr("0 failure"));
    EXPECT_THAT(kept.err, HasSubstr("\"CPU\" (0x06030012) answered"));
}

struct ErrorCase {
    const char *what;
    std::vector<std::string> arguments;
    const char *message; // a part of the one message line, or null where the simulator words it
};

TEST_F(ZlhubTool, MistakesGiveOneMessageAndLeaveTheBoardProfileUnchanged)
{
    std::string board = boardCopy();
    std::string boardBefore = readFile(board);
    std::string malformed = temporaryPath("malformed.profile");
    const std::string malformedText = "this is not a board profile {\n";
    writeFile(malformed, malformedText);
    const std::string folder = std::filesystem::path(malformed).parent_path().string();

    const ErrorCase cases[] = {
        {"unknown id", {"--board", board, "get", "0x12345678"}, "unknown item 0x12345678"},
        {"unknown name", {"--board", board, "describe", "No such item"}, "unknown item \"No such item\""},
        {"set unknown", {"--board", board, "set", "0x7F0600A0", "1"}, "unknown item 0x7F0600A0"},
        {"letters in value", {"--board", board, "set", "0x040600A0", "12q"}, "malformed value \"12q\""},
        {"value beyond 32 bits", {"--board", board, "set", "0x040600A0", "0x100000000"}, "malformed value"},
        // One-byte items whose descriptor gives no range: the item would take the low byte.
        {"negative watchdog count", {"--board", board, "set", "Watch Dog Timer", "-1"}, "indexes 0 to 255"},
        {"setup byte beyond a byte", {"--board", board, "set", "ASPM", "300"}, "indexes 0 to 255"},
        {"value below 32 bits", {"--board", board, "set", "0x040600A0", "-2147483649"}, "malformed value"},
        {"malformed operation",
         {"--board", board, "set", "0x040600A0", "1", "--operation", "x"},
         "malformed operation"},
        {"malformed data", {"--board", board, "get", "0x040600A0", "--data", "0g"}, "malformed data"},
        {"set without a value", {"--board", board, "set", "0x040600A0"}, "set needs a VALUE"},
        {"malformed entries",
         {"--board", board, "set", "SIO Fan Source", "--entries", "1,,45"},
         "malformed entries \"1,,45\""},
        // The terminator among the entries would end the list the item reads before the rest.
        {"the terminator among the entries",
         {"--board", board, "set", "SIO Fan Source", "--entries", "1,0xFFFFFFFF,2,45"},
         "entries \"1,0xFFFFFFFF,2,45\": 0xFFFFFFFF (-1) ends a list"},
        {"the terminator as -1",
         {"--board", board, "set", "SIO Fan Source", "--entries", "1,45,-1"},
         "ends a list"},
        {"entries for another item",
         {"--board", board, "set", "0x04070010", "--entries", "1"},
         "--entries is for the fan source items"},
        {"entries and data",
         {"--board", board, "set", "SIO Fan Source", "--entries", "1,45", "--data", "00"},
         nullptr},
        {"malformed get value",
         {"--board", board, "get", "VEXFAN Multi Source Switch", "--value", "two"},
         "malformed value \"two\""},
        {"sub-value without =",
         {"--board", board, "set", "0x030D0012", "--sub", "offset949"},
         "malformed sub-value"},
        {"sub-value of an unknown key",
         {"--board", board, "set", "0x030D0012", "--sub", "volts=1"},
         "malformed sub-value \"volts=1\""},
        {"a sub-value key twice",
         {"--board", board, "set", "0x030D0012", "--sub", "offset=-50mV", "--sub", "0=-40mV"},
         "sub-value \"0=-40mV\": its key was given already (--sub offset=-50mV)"},
        {"sub-value beyond 32 bits",
         {"--board", board, "set", "0x030D0012", "--sub", "1=0x100000000"},
         "malformed sub-value"},
        // Values outside the item's range, between its steps, or in a unit it does not have.
        {"a fan setting beyond its range",
         {"--board", board, "set", "0x04070010", "7", "--operation", "1"},
         "\"7\" is outside the range of \"CPU Fan\" (0x04070010): indexes 0 to 1"},
        {"a negative index", {"--board", board, "set", "0x04070010", "-1"}, "outside the range"},
        {"a ratio index beyond the range",
         {"--board", board, "set", "Performance Core Ratio", "200", "--operation", "2"},
         "indexes 0 to 53 (32x to 85x)"},
        {"a ratio beyond the range",
         {"--board", board, "set", "Performance Core Ratio", "86x"},
         "outside the range"},
        {"a sub-value index beyond its range",
         {"--board", board, "set", "Global Core SVID Voltage", "--sub", "mode=2"},
         "sub-value mode of \"Global Core SVID Voltage\" (0x030D0012): indexes 0 to 1"},
        {"an offset beyond its range",
         {"--board", board, "set", "Global Core SVID Voltage", "--sub", "offset=-1V"},
         "-999 mV to 999 mV"},
        {"an offset between steps",
         {"--board", board, "set", "Global Core SVID Voltage", "--sub", "offset=-50.5mV"},
         "the nearest are -51 mV (index 948) and -50 mV (index 949)"},
        {"a sub-value the item does not have",
         {"--board", board, "set", "Global Core SVID Voltage", "--sub", "7=1"},
         "has no sub-value 7: its keys are offset, target, mode"},
        {"a quantity for an item without a unit",
         {"--board", board, "set", "0x04070010", "1mV"},
         "has no unit"},
        {"a quantity in another unit",
         {"--board", board, "set", "Performance Core Ratio", "1.25V"},
         "is a voltage, but \"Performance Core Ratio\" (0x03060013) is a ratio"},
        {"a quantity with --raw",
         {"--board", board, "set", "Performance Core Ratio", "42x", "--raw"},
         "--raw"},
        // A refused value in a later command: no command of the run ran, nothing is kept.
        {"a range refusal after a set",
         {"--board", board, "set", "0x04070010", "1", "--operation", "1", "+", "set", "0x04070010", "7"},
         "\"7\" is outside the range"},
        {"sub-values and data",
         {"--board", board, "set", "0x030D0012", "--sub", "1=1", "--data", "00"},
         nullptr},
        // A mistake in a later command of a run: nothing of the run is kept.
        {"unknown item after a set",
         {"--board", board, "set", "0x04070010", "1", "--operation", "1", "+", "get", "0x12345678"},
         "unknown item 0x12345678"},
        {"two boards",
         {"--board", board, "get", "0x04070010", "+", "--board", malformed, "get", "0x04070010"},
         "--board given twice"},
        {"empty command after +", {"--board", board, "get", "0x04070010", "+"}, "no command given"},
        // Every command, with its positional arguments, in the order the help lists them.
        {"no command",
         {"--board", board},
         "zlhub: no command given: expected list, describe ITEM, get ITEM, set ITEM VALUE, ratio CORES "
         "RATIO, trace, sensors, hold-mutex MUTEX MILLISECONDS, replay RECORDING or serve\n"},
        {"an unknown mutex", {"--board", board, "hold-mutex", "pci", "100"}, "unknown mutex \"pci\""},
        {"a negative hold", {"--board", board, "hold-mutex", "isa", "-5"}, "malformed time \"-5\""},
        {"a hold that is no number",
         {"--board", board, "hold-mutex", "smbus", "2s"},
         "malformed time \"2s\""},
        {"a hold of more than a day",
         {"--board", board, "hold-mutex", "isa", "86400001"},
         "from 0 to 86400000"},
        {"a hold without a time", {"--board", board, "hold-mutex", "isa"}, nullptr},
        {"a mistake after a hold",
         {"--board", board, "hold-mutex", "isa", "100", "+", "get", "0x12345678"},
         "unknown item 0x12345678"},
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
         {"--board", board, "set", "0x04070010", "--sub", "offset=1", "--operation", "1"},
         "--sub is for structured items (kind 0x0D) only, but item \"CPU Fan\" (0x04070010) is of kind 0x07 "
         "switch"},
        {"sub-values for a header",
         {"--board", board, "set", "0x040600A0", "1", "--sub", "1=1"},
         "item 0x040600A0 is of kind 0x06 value"},
    };
    for (const ErrorCase &c : cases) {
        // Each case on the same board, so that a save by one shows in its own check only.
        writeFile(board, boardBefore);
        std::vector<std::string> arguments = c.arguments;
        if (std::find(arguments.begin(), arguments.end(), "--plugin") == arguments.end())
            arguments.insert(arguments.begin(), {"--plugin", ZLHUB_PLUGIN});
        ZlhubRun run = runZlhub(arguments);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_THAT(run.err, StartsWith("zlhub: ")) << c.what;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
        EXPECT_THAT(run.err, testing::EndsWith("\n")) << c.what;
        if (c.message != nullptr) {
            EXPECT_THAT(run.err, HasSubstr(c.message)) << c.what;
        }
        EXPECT_EQ(readFile(board), boardBefore) << c.what;
        EXPECT_EQ(readFile(malformed), malformedText) << c.what;
    }
}

} // namespace
