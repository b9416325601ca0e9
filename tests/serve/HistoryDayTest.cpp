// A day of sampling on the board's clock: the real plug-in on the simulated board, one round a second
// of board time for 24 hours and more (no real waits), into a 24-hour ring that fills and wraps. Its
// memory stays as it was made, and its figures stay right: a reading changed on the board (as
// `zlboard set-sensor` changes it) shows in the history at its time and not before, and once it has
// rolled out of the ring it leaves the lowest, highest and mean.
#include "sim/devices/SuperIo.h"
#include "sim/standins/BoardInstance.h"
#include "tools/common/Board.h"
#include "tools/zlboard/SensorReadings.h"
#include "tools/zlhub/PluginLoader.h"
#include "tools/zlhub/Sensors.h"
#include "tools/zlhub/serve/HistoryReport.h"
#include "tools/zlhub/serve/SamplingRound.h"
#include "tools/zlhub/serve/SensorHistory.h"

#include "AllocationCounter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>

using namespace zlhub;

namespace {

constexpr double kStart = 1767520000; // the first round's time (Unix time)
constexpr std::size_t kDay = 86400;

std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

class OnTheBoard : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        Board::boot(std::nullopt);
        PluginLoader::load(ZLHUB_PLUGIN);
        catalogue_ = new PluginCatalogue(PluginCatalogue::collect());
    }

    static std::size_t channelNamed(const SamplingRound &round, const std::string &name)
    {
        const std::vector<Channel> &channels = round.channels();
        auto found =
            std::find_if(channels.begin(), channels.end(), [&](const Channel &c) { return c.name == name; });
        EXPECT_NE(found, channels.end()) << name;
        return std::size_t(found - channels.begin());
    }

    // As zlboard set-sensor NAME VALUE sets it, on the running board.
    static void setSensor(const std::string &name, const std::string &value)
    {
        zlboard::SensorReadings::set(sim::board().component<sim::SuperIo>(sim::SuperIo::kComponentName), name,
                                     value);
    }

    static PluginCatalogue *catalogue_;
};

PluginCatalogue *OnTheBoard::catalogue_ = nullptr;

// The channels are the readings sensors shows, with its thresholds, then the package power; a round
// reads what sensors reads.
TEST_F(OnTheBoard, ARoundReadsWhatSensorsShowsAndThePackagePower)
{
    SamplingRound round(*catalogue_);
    std::vector<SensorReading> shown = Sensors::read(*catalogue_);
    const std::vector<Channel> &channels = round.channels();
    ASSERT_EQ(channels.size(), shown.size() + 1);
    EXPECT_EQ(channels.back().id, SamplingRound::kPackagePower);
    EXPECT_EQ(channels.back().unit, "W");
    EXPECT_EQ(channels[channelNamed(round, "CPU")].max, 100.0);
    EXPECT_EQ(channels[channelNamed(round, "CPU Fan")].min, 600.0);
    EXPECT_EQ(channels[channelNamed(round, "+12V")].unit, "V");

    Sample sample = round.take(kStart);
    EXPECT_EQ(sample.time, kStart);
    for (std::size_t c = 0; c < shown.size(); ++c) {
        const SensorReading &r = shown[c];
        EXPECT_EQ(channels[c].id, r.item->id());
        ASSERT_TRUE(sample.values[c]) << channels[c].name;
        EXPECT_FLOAT_EQ(*sample.values[c], float(Sensors::inUnit(r.dimension, *r.amount)))
            << channels[c].name;
        EXPECT_EQ((sample.flags[c] & SampleFlag::kAlarm) != 0, r.alarm()) << channels[c].name;
    }
    ASSERT_TRUE(sample.values.back());
    EXPECT_GT(*sample.values.back(), 0.0f); // the package draws some power

    const std::size_t cpu = channelNamed(round, "CPU");
    setSensor("cpu", "fault:0xC3");
    Sample faulty = round.take(kStart + 1);
    EXPECT_FALSE(faulty.values[cpu]);
    EXPECT_EQ(faulty.flags[cpu], SampleFlag::kFault);
    ASSERT_EQ(round.readings().size(), shown.size()); // what sensors would show of the round
    EXPECT_TRUE(round.readings()[cpu].fault);
    setSensor("cpu", "38C");
}

TEST_F(OnTheBoard, ADayOfRoundsKeepsItsMemoryAndItsFigures)
{
    SamplingRound round(*catalogue_);
    SensorHistory history(round.channels(), 1, double(kDay));
    const std::size_t cpu = channelNamed(round, "CPU");
    const std::size_t bytes = history.bytes();
    std::printf("history of %zu channels over 24 h at 1 s: %zu bytes (%.2f MiB)\n", round.channels().size(),
                bytes, double(bytes) / (1 << 20));

    // The CPU's readings as the rounds gave them, to check the ring's figures against.
    // Made whole at once, so that the resident memory it takes does not grow as it fills.
    std::vector<std::optional<float>> cpuReadings(kDay + 2100);
    std::size_t taken = 0;
    std::size_t appendAllocations = 0;
    std::size_t residentEarly = 0;
    const auto started = std::chrono::steady_clock::now();
    auto runRounds = [&](std::size_t until) {
        while (taken < until) {
            const std::size_t k = taken++;
            if (k > 0)
                Board::sleep(1000);
            if (k == 1000)
                setSensor("cpu", "101C"); // past its limit of 100 °C: an alarm
            if (k == 1010)
                setSensor("cpu", "38C");
            if (k == 2000)
                setSensor("cpu", "fault:0xC3");
            if (k == 2001)
                setSensor("cpu", "38C");
            Sample sample = round.take(kStart + double(k));
            const std::size_t before = g_allocations;
            history.append(sample);
            appendAllocations += g_allocations - before;
            cpuReadings[k] = sample.values[cpu];
            // Half a day in, the board's bounded logs (its driver accesses, its debug output) are full.
            if (k == kDay / 2)
                residentEarly = residentBytes();
        }
    };

    // The change shows at its time and not before, with its alarm, and so does the fault.
    runRounds(2100);
    SensorHistory::Window change = history.window(kStart + 995, 1);
    ASSERT_GE(change.times.size(), 20u);
    for (std::size_t i = 0; i < 20; ++i) {
        const bool hot = i >= 5 && i < 15;
        EXPECT_EQ(change.times[i], kStart + 995 + double(i));
        EXPECT_EQ(change.series[cpu].mean[i], hot ? 101.0 : 38.0) << "at +" << 995 + i << " s";
        EXPECT_EQ(change.series[cpu].alarms[i], hot) << "at +" << 995 + i << " s";
    }
    SensorHistory::Window fault = history.window(kStart + 2000, 1);
    EXPECT_EQ(fault.series[cpu].mean[0], std::nullopt);
    EXPECT_TRUE(fault.series[cpu].faults[0]);
    EXPECT_FALSE(fault.series[cpu].faults[1]);
    EXPECT_EQ(history.figures(cpu).highest, 101.0);

    // Until the last hot round (1009) leaves the ring, it is the highest; then the readings left are.
    runRounds(kDay + 1009);
    EXPECT_EQ(history.size(), kDay);
    EXPECT_EQ(history.figures(cpu).highest, 101.0);
    runRounds(kDay + 1010);
    EXPECT_EQ(history.figures(cpu).highest, 38.0);
    runRounds(kDay + 2100);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const std::size_t residentLate = residentBytes();

    std::optional<float> lowest, highest;
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t k = taken - kDay; k < taken; ++k) {
        if (!cpuReadings[k])
            continue;
        lowest = std::min(lowest.value_or(*cpuReadings[k]), *cpuReadings[k]);
        highest = std::max(highest.value_or(*cpuReadings[k]), *cpuReadings[k]);
        sum += *cpuReadings[k];
        count++;
    }
    SensorHistory::Figures figures = history.figures(cpu);
    EXPECT_EQ(figures.lowest, lowest);
    EXPECT_EQ(figures.highest, highest);
    EXPECT_NEAR(*figures.mean, sum / double(count), 0.0005);
    EXPECT_LT(*figures.highest, 101.0);
    JsonStyle::Json json = history.json(std::nullopt, std::nullopt);
    EXPECT_EQ(json["from"], std::floor((kStart + 2100) / 87) * 87);
    EXPECT_EQ(json["to"], kStart + double(kDay + 2099));
    EXPECT_LE(json["times"].size(), SensorHistory::kDefaultPoints);

    EXPECT_EQ(appendAllocations, 0u);
    EXPECT_EQ(history.bytes(), bytes);
    EXPECT_LT(residentLate, residentEarly + (1u << 20)) << residentEarly << " then " << residentLate;
    std::printf("%zu rounds in %.1f s of real time; resident %zu KiB after half a day, %zu KiB at the end\n",
                taken, std::chrono::duration<double>(elapsed).count(), residentEarly >> 10,
                residentLate >> 10);
}

} // namespace
