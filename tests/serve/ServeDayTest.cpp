// A day of zlhub serve on its virtual clock, as a process over a board profile: the rounds run back to
// back an interval apart on the board's clock (no real waits) into the 24-hour ring, which fills and
// wraps. `zlboard set-sensor`, the real tool in a process of its own, changes the CPU's temperature
// on the profile while the service runs; the service takes the change up, and its history shows it
// after the last round read before the change and at no time before, with its alarm; once the
// change has rolled out of the ring, the ring's lowest, highest and mean are those of the readings
// left. The ring's bytes and the service's resident memory stay as they were.
#include "ServeProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <signal.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr double kStart = 1767520000;
constexpr int kDay = 86400;
// The rounds run as fast as the worker can, and the service is held still while zlboard runs
// (setSensor), so the margin past the day is only what the service's taking each change up and the
// test's polling take of them.
constexpr int kRounds = 100000;

class ServeDay : public testing::Test {
  protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        // The ring itself runs a day under the sanitizers in HistoryDayTest; the whole service's 100,000
        // rounds take minutes there, and the sanitizer holds freed memory back.
        GTEST_SKIP() << "a day of the whole service under AddressSanitizer takes minutes";
#endif
        fs::copy_file(ZLHUB_BOARD_PROFILE, board_);
        service_ = std::make_unique<ServeProcess>(
            folder_, board_.string(),
            std::vector<std::string>{"--listen", "127.0.0.1:0", "--virtual-start", seconds(kStart),
                                     "--rounds", std::to_string(kRounds)});
        client_ = std::make_unique<httplib::Client>("127.0.0.1", service_->port());
    }

    void TearDown() override
    {
        if (!service_)
            return;
        client_.reset();
        ToolRun ended = service_->stop();
        EXPECT_EQ(ended.exitCode, 0) << ended.err;
    }

    static std::string seconds(double value)
    {
        return std::to_string(static_cast<long long>(value));
    }

    json get(const std::string &path)
    {
        httplib::Result result = client_->Get(path);
        if (!result || result->status != 200)
            throw std::runtime_error("GET " + path + " failed" + (result ? ": " + result->body : ""));
        return json::parse(result->body);
    }

    // The latest round: its time and the CPU's reading.
    std::pair<double, json> latest()
    {
        json history = get("/api/sensors/history?since=0&step=1");
        for (const json &sensor : history.at("sensors")) {
            if (sensor.at("name") == "CPU")
                return {history.at("to").get<double>(), sensor.at("values").back()};
        }
        throw std::runtime_error("no CPU in the history");
    }

    json cpu(const json &history)
    {
        for (const json &sensor : history.at("sensors")) {
            if (sensor.at("name") == "CPU")
                return sensor;
        }
        throw std::runtime_error("no CPU in the history");
    }

    // Waits until the latest round satisfies `done`; its time.
    template <class F> double waitFor(F done, const char *what)
    {
        for (auto until = std::chrono::steady_clock::now() + 120s;
             std::chrono::steady_clock::now() < until;) {
            auto [time, reading] = latest();
            if (done(time, reading))
                return time;
            std::this_thread::sleep_for(2ms);
        }
        ADD_FAILURE() << "timed out waiting for " << what;
        return 0;
    }

    // zlboard changes the profile while the service is stopped (SIGSTOP), so that however long
    // zlboard takes on a loaded machine, the service runs no rounds meanwhile and the change lands
    // within a few rounds. The service holds the board's lock only while it loads the board again,
    // which it does not do until it sees the change, so zlboard never waits for a stopped service.
    void setSensor(const std::string &value)
    {
        ASSERT_EQ(::kill(service_->pid(), SIGSTOP), 0);
        ToolRun run =
            runTool(ZLBOARD_PROGRAM, {"--board", board_.string(), "set-sensor", "cpu", value}, folder_);
        ASSERT_EQ(::kill(service_->pid(), SIGCONT), 0);
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }

    ScratchFolder scratch_{"serve_day_test"};
    const fs::path folder_ = scratch_.path();
    const fs::path board_ = folder_ / "board.json";
    std::unique_ptr<ServeProcess> service_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(ServeDay, AReadingChangedByZlboardShowsAtItsTimeAndRollsOut)
{
    ASSERT_TRUE(client_);
    const auto started = std::chrono::steady_clock::now();
    const std::size_t bytes = get("/api/board").at("service").at("historyBytes").get<std::size_t>();

    waitFor([](double time, const json &) { return time >= kStart + 1000; }, "a thousand rounds");
    const double before = latest().first; // the change is made after this round was read
    setSensor("101C");
    const double seen = waitFor([](double, const json &r) { return r == 101.0; }, "the change");
    setSensor("38C");
    const double back = waitFor([](double, const json &r) { return r == 38.0; }, "the change back");
    ASSERT_LT(back, kStart + kRounds - kDay) << "the change must roll out before the rounds end";

    // At its time and not before: 38 °C up to the round read before the change, then 101 °C with its
    // alarm from one round on, then 38 °C again.
    json history = get("/api/sensors/history?since=" + seconds(before - 50) + "&step=1");
    json span = cpu(history);
    const json &times = history.at("times");
    std::optional<double> firstHot, lastHot;
    for (std::size_t i = 0; i < times.size() && times[i].get<double>() <= back; ++i) {
        const double time = times[i].get<double>();
        const json &value = span.at("values")[i];
        if (value == 101.0) {
            firstHot = firstHot.value_or(time);
            lastHot = time;
            EXPECT_TRUE(span.at("alarms")[i].get<bool>()) << "at " << time;
        } else {
            EXPECT_EQ(value, 38.0) << "at " << time;
            EXPECT_FALSE(span.at("alarms")[i].get<bool>()) << "at " << time;
            EXPECT_FALSE(firstHot && !lastHot) << "at " << time;
        }
    }
    ASSERT_TRUE(firstHot);
    EXPECT_GT(*firstHot, before);
    EXPECT_LE(*firstHot, seen);
    EXPECT_LT(*lastHot, back);
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double time = times[i].get<double>();
        if (time >= *firstHot && time <= *lastHot) {
            EXPECT_EQ(span.at("values")[i], 101.0) << "at " << time;
        }
    }
    EXPECT_EQ(cpu(get("/api/sensors/history")).at("highest"), 101.0);
    // The board booted again for each change: its bounded logs (driver accesses, debug output) are
    // full again some thousands of rounds later; from there the service's memory stays as it is.
    const double settled =
        waitFor([&](double time, const json &) { return time >= back + 20000; }, "20,000 rounds");
    ASSERT_LT(settled, kStart + kRounds - 50000);
    const long residentEarly = residentKiB(service_->pid());

    // The rounds run to their end: the ring full, the change long gone from it.
    waitFor([](double time, const json &) { return time >= kStart + kRounds - 1; }, "the last round");
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long residentLate = residentKiB(service_->pid());
    json whole = get("/api/sensors/history");
    EXPECT_EQ(whole.at("to"), kStart + kRounds - 1);
    EXPECT_GE(whole.at("from").get<double>(), kStart + kRounds - kDay - whole.at("step").get<double>());
    const json end = cpu(whole);
    EXPECT_EQ(end.at("highest"), 38.0);
    EXPECT_EQ(end.at("lowest"), 38.0);
    EXPECT_EQ(end.at("mean"), 38.0);
    EXPECT_EQ(get("/api/board").at("service").at("historyBytes").get<std::size_t>(), bytes);
    EXPECT_LT(residentLate, residentEarly + 1024) << residentEarly << " KiB then " << residentLate << " KiB";
    std::printf("%d rounds of zlhub serve in %.1f s; history %zu bytes; resident %ld KiB then %ld KiB\n",
                kRounds, elapsed, bytes, residentEarly, residentLate);
}

} // namespace
