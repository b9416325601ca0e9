// zlhub --record and zlhub replay as processes: a run recorded on the simulated board, then made
// again on the same board (identical) or on a board that differs in one value (the difference
// named at the call that reads it).
#include "ZlhubFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include <sys/stat.h>

namespace {

using nlohmann::ordered_json;
using testing::HasSubstr;
using testing::StartsWith;

class ZlhubRecording : public ZlhubTest {
  protected:
    // Small snapshots keep the recordings small; the CRC still covers each whole range.
    void SetUp() override { setenv("ZL_RECORD_MAP_CAP", "64", 1); }
    void TearDown() override
    {
        unsetenv("ZL_RECORD_MAP_CAP");
        ZlhubTest::TearDown();
    }

    // A copy of the default board, edited.
    static std::string board(const std::string &name, const std::function<void(ordered_json &)> &edit = {})
    {
        ordered_json profile = ordered_json::parse(readFile(ZLHUB_BOARD_PROFILE));
        if (edit)
            edit(profile);
        std::string path = temporaryPath(name);
        writeFile(path, profile.dump(4));
        return path;
    }
    static std::vector<ordered_json> records(const std::string &path)
    {
        std::vector<ordered_json> lines;
        std::istringstream text(readFile(path));
        for (std::string line; std::getline(text, line);)
            lines.push_back(ordered_json::parse(line));
        return lines;
    }
    // A run recorded, checked to print what the same run prints unrecorded.
    static std::string record(const std::string &name, const std::vector<std::string> &run)
    {
        const std::string path = temporaryPath(name);
        std::vector<std::string> recorded{"--record", path};
        recorded.insert(recorded.end(), run.begin(), run.end());
        const ZlhubRun with = hub(recorded);
        const ZlhubRun without = hub(run);
        EXPECT_EQ(with.exitCode, 0) << with.err;
        EXPECT_EQ(with.out, without.out) << name;
        EXPECT_EQ(with.err, without.err) << name;
        return path;
    }
};

TEST_F(ZlhubRecording, ARecordedRunReplaysIdenticallyOnTheSameBoard)
{
    struct Case {
        const char *name;
        std::vector<std::string> run;
    };
    const std::vector<Case> cases = {
        {"list.jsonl", {"list"}},
        {"set.jsonl", {"set", "0x04070010", "1", "--operation", "1", "+", "get", "0x04070010"}},
        {"sensors.jsonl", {"sensors"}},
        // An area handed in and answered: the data bytes are compared too.
        {"data.jsonl", {"get", "Global Core SVID Voltage"}},
        // The recorded run waited 300 ms for the bus inside its first get; the replay, with no other
        // tool holding the bus, catches the board's clock up before the next get, whose package
        // energy counter then reads as recorded.
        {"waited.jsonl", {"hold-mutex", "isa", "300", "+", "get", "CPU", "+", "get", "PPT Value[W]"}},
    };
    for (const Case &c : cases) {
        const std::string path = record(c.name, c.run);
        const ZlhubRun replay = hub({"replay", path});
        EXPECT_EQ(replay.exitCode, 0) << c.name << ": " << replay.out << replay.err;
        EXPECT_THAT(replay.out, StartsWith("identical: ")) << c.name;
        EXPECT_EQ(replay.err, "") << c.name;
    }
}

TEST_F(ZlhubRecording, ARecordingHoldsTheRegistrationsAndEachHostCallAroundItsDriverCalls)
{
    const std::string path = record("get.jsonl", {"get", "CPU Cache Ratio"});
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::vector<ordered_json> lines = records(path);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front()["format"], "zl-recording");
    EXPECT_EQ(lines.front()["source"], "simulator");
    EXPECT_EQ(lines.front()["program"], "zlhub");
    EXPECT_EQ(lines.front()["mapCap"], 64);
    EXPECT_EQ(lines.back()["note"], "end");

    const ordered_json listed = ordered_json::parse(hub({"--json", "list"}).out);
    std::size_t registers = 0, describes = 0, snapshots = 0;
    uint64_t lastTime = 0;
    std::optional<std::size_t> start, end;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const ordered_json &r = lines[i];
        ASSERT_TRUE(r.contains("t")) << r.dump();
        EXPECT_GE(r["t"].get<uint64_t>(), lastTime) << "the board's clock never runs back";
        lastTime = r["t"];
        if (r.value("host", "") == "register") {
            EXPECT_EQ(r["item"], registers++);
        } else if (r.value("host", "") == "describe") {
            EXPECT_EQ(r["descriptor"]["id"], listed.at(r["item"].get<std::size_t>()).at("id")) << r.dump();
            ++describes;
        } else if (r.value("host", "") == "get") {
            (r["phase"] == "start" ? start : end) = i;
        } else if (r.value("call", "") == "MapPhysToLin" && r["result"] == true) {
            EXPECT_LE(r["bytes"]["length"].get<uint64_t>(), 64u);
            ++snapshots;
        }
    }
    EXPECT_EQ(registers, listed.size());
    EXPECT_EQ(describes, listed.size());
    EXPECT_GT(snapshots, 0u);
    // The get's start and end, with the ring ratio limit's read between them, and its answer.
    ASSERT_TRUE(start && end);
    ASSERT_LT(*start, *end);
    bool readsTheLimit = false;
    for (std::size_t i = *start + 1; i < *end; ++i)
        readsTheLimit =
            readsTheLimit || (lines[i].value("call", "") == "ZLIO_ReadMSR" && lines[i]["msr"] == 0x620);
    EXPECT_TRUE(readsTheLimit);
    EXPECT_EQ(lines[*end]["status"], 1);
    EXPECT_EQ(lines[*end]["value"], 41);
}

TEST_F(ZlhubRecording, AReplayOnABoardThatDiffersInOneValueNamesTheCallThatReadsIt)
{
    // The other board: an overlay of the built-in one changing one MSR, or a copy whose CPU
    // temperature zlboard set.
    auto overlay = [] {
        const std::string path = temporaryPath("other.json");
        writeFile(path, R"({"base": "default", "msrs": {"0x620": "0x0000000000000832"}})");
        return path;
    };
    auto hotter = [] {
        const std::string path = board("other.json");
        const ZlhubRun set = runTool(ZLBOARD_PROGRAM, {"--board", path, "set-sensor", "cpu", "61C"},
                                     std::filesystem::path(path).parent_path());
        EXPECT_EQ(set.exitCode, 0) << set.err;
        return path;
    };
    struct Case {
        const char *what;
        std::vector<std::string> run;
        std::function<std::string()> otherBoard;
        std::vector<std::string> named; // in the report on stdout
    };
    const std::vector<Case> cases = {
        {"a ring ratio limit MSR",
         {"get", "CPU Cache Ratio"},
         overlay,
         {"in get of item 14 (id 0x030600FD)", "ZLIO_ReadMSR msr 0x620",
          "value: recorded 2097 (0x831), replayed 2098 (0x832)"}},
        {"a CPU temperature",
         {"sensors"},
         hotter,
         {"GetPortVal port 0xA71", "value: recorded 38 (0x26), replayed 61 (0x3D)",
          "before it, the same in both:"}},
    };
    for (const Case &c : cases) {
        const std::string path = record("run.jsonl", c.run);
        const std::string other = c.otherBoard();
        const std::string before = readFile(other);
        const ZlhubRun replay = hub({"--board", other, "replay", path});
        EXPECT_EQ(replay.exitCode, 3) << c.what << ": " << replay.out << replay.err;
        EXPECT_THAT(replay.out, StartsWith("the replay differs from " + path + " at line ")) << c.what;
        for (const std::string &text : c.named)
            EXPECT_THAT(replay.out, HasSubstr(text)) << c.what;
        EXPECT_EQ(replay.err, "zlhub: the replay differs from the recording\n") << c.what;
        EXPECT_EQ(readFile(other), before) << c.what << ": a replay never saves the board";
    }
}

// Without --board a replay runs on the recording's own import over the built-in default: a run
// recorded on another board replays identically there, while the built-in board, named, differs.
TEST_F(ZlhubRecording, AReplayWithoutABoardRunsOnTheRecordingsOwnImport)
{
    const std::string other = temporaryPath("other.json");
    writeFile(other, R"({"base": "default", "msrs": {"0x620": "0x0000000000000832"},
                         "superIo": {"temperatures": {"cpu": 61}}})");
    const std::string path =
        record("other.jsonl", {"--board", other, "get", "CPU Cache Ratio", "+", "sensors"});
    const ZlhubRun own = hub({"replay", path});
    EXPECT_EQ(own.exitCode, 0) << own.out << own.err;
    EXPECT_THAT(own.out, StartsWith("identical: "));
    const ZlhubRun builtIn = hub({"--board", board("default.json"), "replay", path});
    EXPECT_EQ(builtIn.exitCode, 3) << builtIn.out << builtIn.err;
    EXPECT_THAT(builtIn.out, HasSubstr("ZLIO_ReadMSR msr 0x620"));
    // The import's folder goes with the replay.
    const std::filesystem::path scratch = std::filesystem::path(temporaryPath("tmp"));
    std::filesystem::create_directories(scratch);
    setenv("TMPDIR", scratch.c_str(), 1);
    const ZlhubRun again = hub({"replay", path});
    // A recording the import refuses (a key of the wrong type, among the recording's own host and
    // driver calls) takes the import's folder with it too.
    const std::string refused = temporaryPath("refused.jsonl");
    std::string broken = readFile(path);
    const size_t msr = broken.find("\"msr\":", broken.find("\"call\":\"ZLIO_ReadMSR\""));
    ASSERT_NE(msr, std::string::npos) << "the recording reads no MSR";
    const size_t value = msr + std::string("\"msr\":").size();
    broken.replace(value, broken.find(',', value) - value, "\"x\"");
    writeFile(refused, broken);
    const ZlhubRun failed = hub({"replay", refused});
    unsetenv("TMPDIR");
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(failed.exitCode, 1) << failed.out << failed.err;
    EXPECT_THAT(failed.err, HasSubstr(": key msr")) << failed.err;
    for (const auto &entry : std::filesystem::directory_iterator(scratch))
        EXPECT_THAT(entry.path().filename().string(), testing::Not(StartsWith("zlhub-replay-")))
            << "left behind: " << entry.path();
}

TEST_F(ZlhubRecording, AReplayedSetKeepsNothingOnTheBoard)
{
    const std::string profile = board("board.json");
    const std::string before = readFile(profile);
    const std::string path = record(
        "set.jsonl", {"--board", board("recorded.json"), "set", "0x04070010", "1", "--operation", "1"});
    const ZlhubRun replay = hub({"--board", profile, "replay", path});
    EXPECT_EQ(replay.exitCode, 0) << replay.out << replay.err;
    EXPECT_EQ(readFile(profile), before);
}

// A recording named at one of the board's own files is refused before anything runs: the board's
// save and the recording would replace each other, losing one, with exit code 0.
TEST_F(ZlhubRecording, ARecordingAtTheBoardsOwnFilesIsRefused)
{
    const std::string profile = board("own.json");
    const std::string original = readFile(profile);
    const std::string folder = std::filesystem::path(profile).parent_path().string();
    const struct {
        std::string path;
        std::string what;
    } cases[] = {
        {profile, "is the board profile (--board "},
        {folder + "/./own.json", "is the board profile (--board "},
        {folder + "/own.flash.bin", "is the board's flash image"},
        {profile + ".lock", "is the board's lock file"},
    };
    for (const auto &c : cases) {
        const ZlhubRun run = hub({"--board", profile, "--record", c.path, "set", "0x04070010", "1"});
        EXPECT_EQ(run.exitCode, 1) << c.path << ": " << run.err;
        EXPECT_THAT(run.err, HasSubstr("--record " + c.path + " " + c.what)) << c.path;
        EXPECT_TRUE(readFile(profile) == original) << c.path << ": the profile changed";
        EXPECT_FALSE(std::filesystem::exists(folder + "/own.flash.bin")) << c.path;
        EXPECT_FALSE(std::filesystem::exists(profile + ".lock")) << c.path;
    }
}

// A recording cut short (whole lines, no end note) replays up to its cut and then says it was cut,
// not only that the replay went on.
TEST_F(ZlhubRecording, AReplayOfARecordingCutShortSaysSo)
{
    const std::string whole = readFile(record("whole.jsonl", {"get", "CPU Cache Ratio"}));
    std::string cut;
    std::size_t lines = 0;
    for (std::size_t at = 0; lines < 200; ++lines) {
        const std::size_t end = whole.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        cut += whole.substr(at, end + 1 - at);
        at = end + 1;
    }
    const std::string path = temporaryPath("cut.jsonl");
    writeFile(path, cut);
    const ZlhubRun run = hub({"replay", path});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_THAT(run.out, HasSubstr("the recording ends there"));
    EXPECT_THAT(run.err, HasSubstr("which has no end note: it was cut short"));
    EXPECT_EQ(readFile(path), cut);
}

TEST_F(ZlhubRecording, MistakesAreOneLineErrors)
{
    const std::string good = record("good.jsonl", {"get", "CPU Cache Ratio"});
    const std::string text = readFile(good);
    auto file = [](const std::string &name, const std::string &contents) {
        const std::string path = temporaryPath(name);
        writeFile(path, contents);
        return path;
    };
    const std::string firstLine = text.substr(0, text.find('\n') + 1);
    std::string version3 = text;
    version3.replace(version3.find("\"version\":2"), 11, "\"version\":3");
    struct Case {
        const char *what;
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"replay with another command", {"replay", good, "+", "list"}, "must be the run's only command"},
        {"replay with --record",
         {"--record", temporaryPath("again.jsonl"), "replay", good},
         "--record is not for a replay"},
        {"replay on the installed driver library's board",
         {"--system", "replay", good},
         "--system is not for a replay"},
        {"no recording", {"replay", temporaryPath("absent.jsonl")}, "absent.jsonl"},
        {"a board profile", {"replay", ZLHUB_BOARD_PROFILE}, "is not a JSON object"},
        {"another version", {"replay", file("v3.jsonl", version3)}, "a recording of version 3"},
        {"another format",
         {"replay", file("other.jsonl", "{\"format\":\"other\",\"version\":1}\n")},
         "not a recording"},
        {"a record of no kind",
         {"replay", file("nokind.jsonl", firstLine + "{\"t\":0}\n")},
         "line 2 is neither"},
        {"a data area shorter than its dataSize",
         {"replay",
          file("short.jsonl", firstLine + "{\"t\":0,\"host\":\"get\",\"item\":0,\"phase\":\"start\","
                                          "\"status\":0,\"value\":0,\"operation\":0,\"dataSize\":"
                                          "100000000,\"data\":[\"00 00 00 00\"]}\n")},
         "the data area holds 4 bytes, but its dataSize says 100000000"},
        {"a recording that lost records",
         {"replay",
          file("gap.jsonl",
               firstLine + "{\"t\":0,\"note\":\"gap\",\"lost\":3,\"reason\":\"No space left on device\"}\n")},
         "the recording lost 3 records"},
        {"a flash tool's recording, of driver calls alone",
         {"replay",
          file("flash.jsonl", firstLine + "{\"t\":0,\"call\":\"GetPortVal\",\"port\":128,\"size\":1,"
                                          "\"result\":1,\"value\":0}\n{\"t\":1,\"note\":\"end\"}\n")},
         "holds no host calls to replay"},
        {"a record folder that cannot be made",
         {"--record", temporaryPath("no/such/folder.jsonl"), "list"},
         "the recording "},
    };
    for (const Case &c : cases) {
        const ZlhubRun run = hub(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.out << run.err;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_THAT(run.err, StartsWith("zlhub: ")) << c.what;
        EXPECT_THAT(run.err, HasSubstr(c.message)) << c.what;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
    }

    // A mistake found once the recording began leaves the file at its path as it was, and nothing
    // beside it.
    const std::string mine = file("mine.jsonl", "my notes\n");
    const ZlhubRun mistake = hub({"--record", mine, "get", "0x12345678"});
    EXPECT_EQ(mistake.exitCode, 1) << mistake.err;
    EXPECT_THAT(mistake.err, HasSubstr("unknown item 0x12345678"));
    EXPECT_EQ(readFile(mine), "my notes\n");
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(mine).parent_path()))
        EXPECT_THAT(entry.path().string(), testing::Not(HasSubstr(".partial")));

    // The recording replaces its file as every tool replaces one: never a file its owner made
    // read-only, never what is not a regular file (a FIFO here stands for /dev/null), and through a
    // link, the file the link names.
    const std::string kept = file("kept.jsonl", "keep me\n");
    chmod(kept.c_str(), 0444);
    const std::string fifo = temporaryPath("fifo.jsonl");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &target : {kept, fifo}) {
        const ZlhubRun refused = hub({"--record", target, "get", "CPU"});
        EXPECT_EQ(refused.exitCode, 1) << target << ": " << refused.err;
        EXPECT_EQ(refused.out, "") << target;
        EXPECT_THAT(refused.err, StartsWith("zlhub: ")) << target;
    }
    EXPECT_EQ(readFile(kept), "keep me\n");
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    const std::string named = file("named.jsonl", "old\n");
    const std::string link = temporaryPath("link.jsonl");
    std::filesystem::create_symlink(named, link);
    ASSERT_EQ(hub({"--record", link, "get", "CPU"}).exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_THAT(readFile(named), StartsWith("{\"format\":\"zl-recording\""));
}

} // namespace
