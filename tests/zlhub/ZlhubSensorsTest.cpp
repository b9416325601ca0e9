// zlhub sensors as a process: the hardware monitor's readings of the real plug-in over the
// simulated board, following the board model as zlboard set-sensor changes it.
#include "ZlhubFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using nlohmann::ordered_json;
using testing::HasSubstr;

class ZlhubSensors : public ZlhubTest {
  protected:
    static ordered_json readings(const std::string &board)
    {
        return ordered_json::parse(succeed({"--json", "--board", board, "sensors"}).out);
    }
    static ordered_json reading(const ordered_json &records, const std::string &name)
    {
        for (const ordered_json &r : records)
            if (r.at("name") == name)
                return r;
        ADD_FAILURE() << "no reading " << name;
        return {};
    }
    static std::string board(const std::function<void(ordered_json &)> &edit = {})
    {
        ordered_json profile = ordered_json::parse(readFile(ZLHUB_BOARD_PROFILE));
        if (edit)
            edit(profile);
        std::string path = temporaryPath("board.json");
        writeFile(path, profile.dump(4));
        return path;
    }
    // Sets byte `offset` of the profile's UEFI variable `name`, whose data is lines of hex pairs.
    static void setVariableByte(ordered_json &profile, const std::string &name, size_t offset, uint8_t value)
    {
        for (ordered_json &variable : profile.at("uefiVariables")) {
            if (variable.at("name") != name)
                continue;
            std::string line = variable.at("data").at(offset / 16);
            line.replace(offset % 16 * 3, 2, fmt::format("{:02X}", value));
            variable["data"][offset / 16] = line;
            return;
        }
        ADD_FAILURE() << "no variable " << name;
    }
    // The line of `item` in a text report.
    static std::string lineOf(const std::string &report, const std::string &item)
    {
        std::istringstream lines(report);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(item + ":", 0) == 0)
                return line;
        ADD_FAILURE() << "no line for " << item << " in\n" << report;
        return {};
    }
    static void setSensor(const std::string &board, const std::string &name, const std::string &value)
    {
        ToolRun run = runTool(ZLBOARD_PROGRAM, {"--board", board, "set-sensor", name, value},
                              std::filesystem::path(temporaryPath("x")).parent_path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
};

TEST_F(ZlhubSensors, ShowsEveryReadingOfTheDefaultBoardInItsUnit)
{
    ZlhubRun run = succeed({"--board", board(), "sensors"});
    std::istringstream lines(run.out);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);)
        names.push_back(line.substr(0, line.find(':')));
    EXPECT_EQ(names, (std::vector<std::string>{
                         "CPU", "CPU Package", "Motherboard", "VRM Thermistor", "CPU Fan", "CPU OPT Fan",
                         "Chassis Fan 1", "Chassis Fan 2", "Chassis Fan 3", "AIO Pump", "Chassis Fan 4",
                         "CPU Core Voltage", "+12V", "+5V", "+3.3V", "Memory Controller Voltage"}));
    // The default board (sim/profiles/default-superio.md) and its BIOS settings: the CPU limit of
    // 100 °C, the CPU fan's low limit of 600 RPM. The display range is no threshold: the board's
    // 31 °C under a range from 35 °C is normal.
    EXPECT_THAT(run.out, HasSubstr("+38.0 \xC2\xB0"
                                   "C  (max = +100.0 \xC2\xB0"
                                   "C, range +35.0 \xC2\xB0"
                                   "C to +130.0 \xC2\xB0"
                                   "C)\n"));
    EXPECT_THAT(run.out, HasSubstr("+31.0 \xC2\xB0"
                                   "C  (range +35.0 \xC2\xB0"
                                   "C to +90.0 \xC2\xB0"
                                   "C)\n"));
    EXPECT_THAT(run.out, HasSubstr("856 RPM  (min = 600 RPM, range 200 RPM to 7200 RPM)\n"));
    EXPECT_THAT(run.out, HasSubstr("+12.096 V  (range +10.800 V to +13.200 V)\n"));
    EXPECT_THAT(run.out, HasSubstr("+1.252 V  (range +0.000 V to +1.700 V)\n"));

    ordered_json records = readings(board());
    ASSERT_EQ(records.size(), 16u);
    ordered_json cpu = reading(records, "CPU");
    EXPECT_EQ(cpu.at("id"), 0x06030012);
    EXPECT_EQ(cpu.at("value"), 380);
    EXPECT_EQ(cpu.at("reading"), 38.0);
    EXPECT_EQ(cpu.at("unit"), "\xC2\xB0"
                              "C");
    EXPECT_EQ(cpu.at("statusName"), "success");
    EXPECT_EQ(cpu.at("fault"), false);
    EXPECT_EQ(cpu.at("alarm"), false);
    EXPECT_EQ(cpu.at("min"), nullptr);
    EXPECT_EQ(cpu.at("max"), 100.0);
    EXPECT_EQ(cpu.at("rangeLow"), 35.0);
    EXPECT_EQ(cpu.at("rangeHigh"), 130.0);
    EXPECT_EQ(reading(records, "Motherboard").at("min"), nullptr);
    EXPECT_EQ(reading(records, "Motherboard").at("max"), nullptr);
    EXPECT_EQ(reading(records, "CPU Fan").at("min"), 600);
    EXPECT_EQ(reading(records, "CPU Fan").at("max"), nullptr);
    EXPECT_EQ(reading(records, "AIO Pump").at("reading"), 2700);
    EXPECT_EQ(reading(records, "+5V").at("reading"), 5.04);
    EXPECT_EQ(reading(records, "+5V").at("unit"), "V");
    EXPECT_EQ(reading(records, "+5V").at("min"), nullptr);
}

TEST_F(ZlhubSensors, ReadingsFollowTheBoardThatZlboardSets)
{
    std::string path = board();
    const struct {
        const char *sensor, *value, *item;
        ordered_json reading;
    } cases[] = {
        {"temperatures.cpu", "45C", "CPU", 45.0},
        {"motherboard", "-5", "Motherboard", -5.0},
        {"vrm", "fault:0xC2", "VRM Thermistor", nullptr}, // a fault, not -300.0 °C
        {"fans.cpu", "1500rpm", "CPU Fan", 1500},
        {"chassis3", "164", "Chassis Fan 3", 0}, // below 165 RPM: stopped
        {"12v", "11.9V", "+12V", 11.904},        // the register's nearest step
        {"vcore", "1340mV", "CPU Core Voltage", 1.341},
    };
    for (const auto &c : cases) {
        setSensor(path, c.sensor, c.value);
        EXPECT_EQ(reading(readings(path), c.item).at("reading"), c.reading) << c.sensor << " " << c.value;
    }
}

// The core regulator's output is what the monitor reads once an item has set it.
TEST_F(ZlhubSensors, TheCoreVoltageFollowsTheCoreRegulator)
{
    std::string path = board();
    for (const auto &[set, expected] :
         std::vector<std::pair<std::string, double>>{{"1.2V", 1.199}, {"1.3V", 1.296}}) {
        succeed({"--board", path, "set", "Actual VRM Core Voltage", set});
        EXPECT_EQ(reading(readings(path), "CPU Core Voltage").at("reading"), expected) << set;
    }
}

TEST_F(ZlhubSensors, WatchReadsAfreshEachRound)
{
    std::string path = board();
    ZlhubRun run = succeed({"--board", path, "sensors", "--watch", "0.05", "--rounds", "3"});
    std::size_t rounds = 0;
    for (std::size_t at = run.out.find("CPU Package:"); at != std::string::npos;
         at = run.out.find("CPU Package:", at + 1))
        rounds++;
    EXPECT_EQ(rounds, 3u);

    // JSON: one document a round.
    run = succeed({"--json", "--board", path, "sensors", "--watch", "0.05", "--rounds", "2"});
    std::istringstream stream(run.out);
    std::size_t documents = 0;
    ordered_json document;
    while (stream >> std::ws && stream.peek() != EOF) {
        stream >> document;
        EXPECT_EQ(document.at("readings").size(), 16u);
        documents++;
    }
    EXPECT_EQ(documents, 2u);
}

// Every round leaves its accesses and traces in the board's logs; those keep only their latest
// entries, so a watch that runs for hours takes no more memory than one that ran for a while.
// The peak of the largest child so far is what the system tells: the shorter watch runs first.
TEST_F(ZlhubSensors, LongWatchStaysFlat)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer holds freed memory back, so the peak grows with every round";
#endif
    auto peakKb = [](const std::string &rounds) {
        ZlhubRun run = succeed({"sensors", "--watch", "0.001", "--rounds", rounds});
        EXPECT_NE(run.out.rfind("CPU Package:"), std::string::npos);
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return long(usage.ru_maxrss);
    };
    const long shorter = peakKb("1000");
    const long longer = peakKb("4000");
    // About 14 KB a round were kept before: 3000 more rounds would add some 40 MB.
    EXPECT_LT(longer - shorter, 6 * 1024)
        << "peak " << shorter << " KB after 1000 rounds, " << longer << " KB after 4000";
}

TEST_F(ZlhubSensors, BoardWithoutTheSuperIoReadsFloatingBytes)
{
    std::string path = board([](ordered_json &profile) { profile["superIo"] = {{"present", false}}; });
    ordered_json records = readings(path);
    ASSERT_EQ(records.size(), 16u);
    EXPECT_EQ(reading(records, "CPU").at("reading"), -1.0); // 0xFF
    EXPECT_EQ(reading(records, "CPU Fan").at("reading"), 65535);
}

TEST_F(ZlhubSensors, MistakesAreRefusedBeforeAnythingRuns)
{
    const struct {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{"sensors", "--watch", "0"}, "--watch 0 out of range"},
        {{"sensors", "--watch", "-1"}, "out of range"},
        {{"sensors", "--watch", "soon"}, "--watch"},
        {{"sensors", "--rounds", "2"}, "--rounds requires --watch"},
        {{"sensors", "--watch", "1", "--rounds", "0"}, "--rounds 0"},
        {{"sensors", "--watch", "1", "+", "list"}, "must be the run's only command"},
    };
    for (const auto &c : cases) {
        ZlhubRun run = hub(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_THAT(run.err, HasSubstr(c.message));
        EXPECT_EQ(run.out, "");
    }
}

// A threshold the item's descriptor gives (the CPU's temperature limit, a fan's low limit) is shown
// as min or max, and a reading past it is an ALARM; a sensor's fault code is a FAULT, no reading.
TEST_F(ZlhubSensors, ThresholdsRaiseAlarmsAndFaultsAreNoReadings)
{
    std::string path = board();
    const struct {
        const char *sensor, *value, *item;
        bool alarm;
        const char *shown; // the line's end after the name
    } cases[] = {
        {"cpu", "105C", "CPU", true,
         "+105.0 \xC2\xB0"
         "C  (max = +100.0 \xC2\xB0"
         "C, range +35.0 \xC2\xB0"
         "C to +130.0 \xC2\xB0"
         "C)  ALARM"},
        {"cpu", "100C", "CPU", false,
         "+100.0 \xC2\xB0"
         "C  (max = +100.0 \xC2\xB0"
         "C, range"},
        {"fans.cpu", "590rpm", "CPU Fan", true, "590 RPM  (min = 600 RPM, range 200 RPM to 7200 RPM)  ALARM"},
        {"fans.cpu", "600rpm", "CPU Fan", false, "600 RPM  (min = 600 RPM, range 200 RPM to 7200 RPM)"},
        // A header with no fan reads 0 RPM, as a stopped fan does: below a low limit it is an alarm.
        {"fans.cpuOpt", "0rpm", "CPU OPT Fan", true,
         "0 RPM  (min = 600 RPM, range 200 RPM to 7200 RPM)  ALARM"},
        {"motherboard", "20C", "Motherboard", false,
         "+20.0 \xC2\xB0"
         "C  (range +35.0 \xC2\xB0"
         "C to +90.0 \xC2\xB0"
         "C)"},
        {"vrm", "fault:0xC1", "VRM Thermistor", false,
         "FAULT  (range +0.0 \xC2\xB0"
         "C to +140.0 \xC2\xB0"
         "C)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.sensor) + " " + c.value);
        setSensor(path, c.sensor, c.value);
        std::string line = lineOf(succeed({"--board", path, "sensors"}).out, c.item);
        EXPECT_THAT(line, HasSubstr(c.shown));
        EXPECT_EQ(line.find("ALARM") != std::string::npos, c.alarm) << line;
        EXPECT_EQ(line.find("-300"), std::string::npos) << line;
        ordered_json record = reading(readings(path), c.item);
        EXPECT_EQ(record.at("alarm"), c.alarm);
        EXPECT_EQ(record.at("fault"), c.item == std::string("VRM Thermistor"));
        if (record.at("fault") == true) {
            EXPECT_EQ(record.at("reading"), nullptr);
        }
    }
}

// The thresholds follow the BIOS settings the items read when they are built: the CPU temperature
// limit, each fan's low limit (0: none). An unread limit gives no threshold.
TEST_F(ZlhubSensors, ThresholdsFollowTheBiosSettings)
{
    const struct {
        const char *variable;
        size_t offset;
        uint8_t value;
        const char *item;
        ordered_json min, max;
        bool alarm;
    } cases[] = {
        {"CpuTempMaxLimit", 0, 35, "CPU", nullptr, 35.0, true}, // 38 °C over a 35 °C limit
        {"CpuTempMaxLimit", 0, 90, "CPU", nullptr, 90.0, false},
        {"CpuTempMaxLimit", 0, 0, "CPU", nullptr, nullptr, false},
        {"ZelkVexfanSetupData", 91, 0, "Chassis Fan 3", nullptr, nullptr, false}, // no fan, no limit
        {"ZelkVexfanSetupData", 91, 3, "Chassis Fan 3", 400, nullptr, true},
        {"ZelkVexfanSetupData", 119, 30, "AIO Pump", 3100, nullptr, true}, // 2700 RPM under 3100
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.variable) + " byte " + std::to_string(c.offset) + " = " +
                     std::to_string(c.value));
        ordered_json record = reading(readings(board([&](ordered_json &profile) {
                                          setVariableByte(profile, c.variable, c.offset, c.value);
                                      })),
                                      c.item);
        EXPECT_EQ(record.at("min"), c.min);
        EXPECT_EQ(record.at("max"), c.max);
        EXPECT_EQ(record.at("alarm"), c.alarm);
    }
}

// Each round of a watch is stamped with the host's UTC time and the board's clock, and each reading
// keeps its lowest and highest since the watch started.
TEST_F(ZlhubSensors, WatchStampsRoundsAndKeepsExtremes)
{
    std::string path = board();
    setSensor(path, "vrm", "fault:0xC3");
    ZlhubRun run = succeed({"--board", path, "sensors", "--watch", "0.2", "--rounds", "3"});
    std::regex stamp(R"(Round (\d) at (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z), board clock (\d+) ms\n)");
    std::vector<long> clocks;
    for (std::sregex_iterator at(run.out.begin(), run.out.end(), stamp), end; at != end; ++at) {
        EXPECT_EQ((*at)[1], std::to_string(clocks.size() + 1));
        clocks.push_back(std::stol((*at)[3]));
    }
    ASSERT_EQ(clocks.size(), 3u) << run.out;
    EXPECT_GE(clocks[1] - clocks[0], 200); // the board's clock advances by the time waited
    EXPECT_GE(clocks[2] - clocks[1], 200);
    EXPECT_THAT(lineOf(run.out.substr(run.out.rfind("Round 3")), "CPU Fan"),
                HasSubstr("856 RPM  (min = 600 RPM, lowest = 856 RPM, highest = 856 RPM, range"));

    run = succeed({"--json", "--board", path, "sensors", "--watch", "0.05", "--rounds", "2"});
    std::istringstream stream(run.out);
    ordered_json first, second;
    stream >> first >> second;
    EXPECT_EQ(first.at("round"), 1);
    EXPECT_EQ(second.at("round"), 2);
    EXPECT_TRUE(std::regex_match(second.at("time").get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
    EXPECT_GE(second.at("boardClockMs").get<long>() - first.at("boardClockMs").get<long>(), 50);
    ordered_json fan = reading(second.at("readings"), "CPU Fan");
    EXPECT_EQ(fan.at("lowest"), 856);
    EXPECT_EQ(fan.at("highest"), 856);
    ordered_json vrm = reading(second.at("readings"), "VRM Thermistor");
    EXPECT_EQ(vrm.at("lowest"), nullptr); // a fault is no reading
    EXPECT_EQ(vrm.at("highest"), nullptr);
}

// --log appends every round: CSV (a header line first in a new file) or JSON Lines, by the file's
// extension or --log-format, with or without --watch; the file is made with the user's umask.
TEST_F(ZlhubSensors, LogAppendsRoundsAsCsvOrJsonLines)
{
    std::string path = board();
    setSensor(path, "cpu", "105C");
    std::string csv = temporaryPath("readings.csv");
    mode_t previous = umask(027);
    succeed({"--board", path, "sensors", "--log", csv});
    umask(previous);
    struct stat status {};
    ASSERT_EQ(stat(csv.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    succeed({"--board", path, "sensors", "--watch", "0.05", "--rounds", "2", "--log", csv});
    std::istringstream lines(readFile(csv));
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);)
        rows.push_back(line);
    ASSERT_EQ(rows.size(), 1u + 3 * 16); // one header, three rounds of 16 readings
    EXPECT_EQ(rows[0], "time,boardClockMs,id,name,reading,unit,fault,alarm,min,max");
    EXPECT_THAT(rows[1],
                testing::MatchesRegex(
                    R"(....-..-..T..:..:..\....Z,[0-9]+,0x06030012,CPU,105\.0,.*,false,true,,100\.0)"));
    EXPECT_EQ(std::count(rows.begin(), rows.end(), rows[0]), 1);
    // Two logs of one run in one new file: one header.
    std::string shared = temporaryPath("shared.csv");
    succeed({"--board", path, "sensors", "--log", shared, "+", "sensors", "--log", shared});
    std::string sharedText = readFile(shared);
    EXPECT_EQ(std::count(sharedText.begin(), sharedText.end(), '\n'), 1 + 2 * 16);
    EXPECT_EQ(sharedText.find("time,", 1), std::string::npos);

    // JSON Lines: by the extension, or by --log-format whatever the extension.
    for (const auto &[name, format] : std::vector<std::pair<std::string, std::string>>{
             {"readings.jsonl", ""}, {"readings.ndjson", ""}, {"readings.log", "jsonl"}}) {
        SCOPED_TRACE(name);
        std::string log = temporaryPath(name);
        std::vector<std::string> arguments{"--board",  path, "sensors", "--watch", "0.05",
                                           "--rounds", "2",  "--log",   log};
        if (!format.empty())
            arguments.insert(arguments.end(), {"--log-format", format});
        succeed(arguments);
        std::istringstream jsonLines(readFile(log));
        std::vector<ordered_json> roundsLogged;
        for (std::string line; std::getline(jsonLines, line);)
            roundsLogged.push_back(ordered_json::parse(line));
        ASSERT_EQ(roundsLogged.size(), 2u);
        EXPECT_EQ(roundsLogged[1].at("round"), 2);
        ordered_json cpu = reading(roundsLogged[1].at("readings"), "CPU");
        EXPECT_EQ(cpu.at("reading"), 105.0);
        EXPECT_EQ(cpu.at("alarm"), true);
    }
    // A CSV name given JSON Lines is JSON Lines: no header.
    std::string forced = temporaryPath("forced.csv");
    succeed({"--board", path, "sensors", "--log", forced, "--log-format", "jsonl"});
    EXPECT_EQ(ordered_json::parse(readFile(forced)).at("readings").size(), 16u);
}

TEST_F(ZlhubSensors, LogMistakesAreRefusedBeforeAnythingRuns)
{
    std::string fifo = temporaryPath("readings.jsonl");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string folder = temporaryPath("folder.csv");
    std::filesystem::create_directories(folder);
    std::string readOnly = temporaryPath("kept.csv");
    writeFile(readOnly, "kept\n");
    chmod(readOnly.c_str(), 0444);
    // A log at the board's own files, which the run's save would replace.
    std::string board = temporaryPath("board.json");
    writeFile(board, readFile(ZLHUB_BOARD_PROFILE));
    const struct {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{"--board", board, "sensors", "--log", board, "--log-format", "jsonl"}, "is the board profile"},
        {{"--board", board, "sensors", "--log", temporaryPath("board.flash.bin"), "--log-format", "jsonl"},
         "is the board's flash image"},
        {{"sensors", "--log", fifo}, "it is a FIFO"},
        {{"sensors", "--log", "/dev/null"}, "it is a character device"},
        {{"sensors", "--log", folder}, "it is a directory"},
        {{"sensors", "--log", readOnly}, "is read-only"},
        {{"sensors", "--log", temporaryPath("readings.txt")}, "--log-format csv or --log-format jsonl"},
        {{"sensors", "--log-format", "csv"}, "--log-format requires --log"},
        {{"sensors", "--log", temporaryPath("r.csv"), "--log-format", "xml"}, "--log-format"},
        {{"sensors", "--log", temporaryPath("missing/r.csv")}, "cannot open it"},
    };
    for (const auto &c : cases) {
        ZlhubRun run = hub(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << testing::PrintToString(c.arguments) << run.out;
        EXPECT_THAT(run.err, HasSubstr(c.message));
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(temporaryPath("readings.txt")));
    EXPECT_FALSE(std::filesystem::exists(temporaryPath("r.csv")));
    EXPECT_EQ(readFile(readOnly), "kept\n");
    EXPECT_TRUE(readFile(board) == readFile(ZLHUB_BOARD_PROFILE)) << "the board profile changed";
    EXPECT_FALSE(std::filesystem::exists(temporaryPath("board.flash.bin")));
}

// A log that cannot take a whole round (a full disk) keeps the rounds before it and no part of it.
TEST_F(ZlhubSensors, LogKeepsWholeRoundsOnly)
{
    std::string log = temporaryPath("readings.jsonl");
    StartedTool started =
        startTool(ZLHUB_PROGRAM,
                  {"--plugin", ZLHUB_PLUGIN, "sensors", "--watch", "0.01", "--rounds", "10", "--log", log},
                  std::filesystem::path(log).parent_path(), ToolLimits{5000});
    ToolRun run = finishTool(started);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("cannot append to it"));
    std::string logged = readFile(log);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), '\n');
    std::istringstream lines(logged);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(ordered_json::parse(line).at("readings").size(), 16u);
}

// Ctrl-C ends a watch after its last complete round: printed and logged whole, the board saved
// (its profile replaced) and its lock let go, exit code 130.
TEST_F(ZlhubSensors, InterruptEndsTheWatchAfterAWholeRound)
{
    std::string path = board();
    std::string log = temporaryPath("readings.csv");
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    StartedTool started =
        startTool(ZLHUB_PROGRAM,
                  {"--plugin", ZLHUB_PLUGIN, "--board", path, "sensors", "--watch", "0.02", "--log", log},
                  std::filesystem::path(path).parent_path());
    // Interrupted once it printed a few rounds, most likely in the middle of one.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (readFile(started.outPath).find("Round 4 ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(kill(started.pid, SIGINT), 0);
    ToolRun run = finishTool(started);
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_EQ(run.err, "");

    size_t rounds = 0;
    for (size_t at = run.out.find("Round "); at != std::string::npos; at = run.out.find("Round ", at + 1))
        rounds++;
    ASSERT_GE(rounds, 4u);
    std::istringstream lines(run.out);
    size_t count = 0;
    for (std::string line; std::getline(lines, line);)
        count++;
    EXPECT_EQ(count, rounds * 18 - 1) << "a stamp, 16 readings and a blank line between rounds";
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(lineOf(run.out.substr(run.out.rfind("Round ")), "Memory Controller Voltage").empty(), false);

    std::string logged = readFile(log);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), long(1 + rounds * 16));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).replace_extension(".lock")));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the board was saved";
}

} // namespace
