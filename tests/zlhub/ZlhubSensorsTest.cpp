// zlhub sensors as a process: the hardware monitor's readings of the real plug-in over the
// simulated board, following the board model as zlboard set-sensor changes it.
#include "ZlhubProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>

#include <sys/resource.h>

namespace {

using nlohmann::ordered_json;
using testing::HasSubstr;

class ZlhubSensors : public testing::Test {
  protected:
    void TearDown() override
    {
        std::filesystem::remove_all(std::filesystem::path(temporaryPath("x")).parent_path());
    }

    static ZlhubRun hub(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--plugin", ZLHUB_PLUGIN});
        return runZlhub(arguments);
    }
    static ZlhubRun succeed(const std::vector<std::string> &arguments)
    {
        ZlhubRun run = hub(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return run;
    }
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
    // 100 °C, the CPU fan's low limit of 600 RPM.
    EXPECT_THAT(run.out, HasSubstr("+38.0 \xC2\xB0"
                                   "C  (min = +35.0 \xC2\xB0"
                                   "C, max = +100.0 \xC2\xB0"
                                   "C, limits +35.0 \xC2\xB0"
                                   "C to +130.0 \xC2\xB0"
                                   "C)\n"));
    EXPECT_THAT(run.out, HasSubstr("856 RPM  (min = 600 RPM, max = 7600 RPM, limits 200 RPM to 7200 RPM)\n"));
    EXPECT_THAT(run.out, HasSubstr("+12.096 V  (min = +10.800 V, max = +13.200 V)\n"));
    EXPECT_THAT(run.out, HasSubstr("+1.252 V  (min = +0.000 V, max = +1.700 V)\n"));

    ordered_json records = readings(board());
    ASSERT_EQ(records.size(), 16u);
    ordered_json cpu = reading(records, "CPU");
    EXPECT_EQ(cpu.at("id"), 0x06030012);
    EXPECT_EQ(cpu.at("value"), 380);
    EXPECT_EQ(cpu.at("reading"), 38.0);
    EXPECT_EQ(cpu.at("unit"), "\xC2\xB0"
                              "C");
    EXPECT_EQ(cpu.at("statusName"), "success");
    EXPECT_EQ(cpu.at("max"), 100.0);
    EXPECT_EQ(cpu.at("upperLimit"), 130.0);
    EXPECT_EQ(reading(records, "AIO Pump").at("reading"), 2700);
    EXPECT_EQ(reading(records, "+5V").at("reading"), 5.04);
    EXPECT_EQ(reading(records, "+5V").at("unit"), "V");
}

TEST_F(ZlhubSensors, ReadingsFollowTheBoardThatZlboardSets)
{
    std::string path = board();
    const struct {
        const char *sensor, *value, *item;
        double reading;
    } cases[] = {
        {"temperatures.cpu", "45C", "CPU", 45.0},
        {"motherboard", "-5", "Motherboard", -5.0},
        {"vrm", "fault:0xC2", "VRM Thermistor", -300.0},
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
        EXPECT_EQ(document.size(), 16u);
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

} // namespace
