// The service's worker: one thread for every job and round, deadlines that drop a job rather than
// run it late, and the virtual clock's rounds back to back with the jobs still answered.
#include "tools/zlhub/serve/BoardWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zlhub::serve::BoardWorker;
using zlhub::serve::RealClock;
using zlhub::serve::VirtualClock;

// A job still queued at its deadline answers nothing and never runs; one that started finishes.
TEST(BoardWorker, AJobPastItsDeadlineIsDroppedNotRunLate)
{
    RealClock clock;
    BoardWorker worker(clock, 3600, {});
    worker.start();
    std::atomic<bool> stuckDone{false}, lateRan{false};
    std::thread stuck([&] {
        auto answer = worker.run<int>(
            [&] {
                std::this_thread::sleep_for(400ms);
                stuckDone = true;
                return 1;
            },
            50ms);
        // It had started: it ends on the worker, its answer dropped.
        EXPECT_FALSE(answer);
    });
    std::this_thread::sleep_for(20ms);
    auto started = std::chrono::steady_clock::now();
    auto late = worker.run<int>(
        [&] {
            lateRan = true;
            return 2;
        },
        100ms);
    EXPECT_FALSE(late);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 300ms);
    stuck.join();
    EXPECT_EQ(worker.run<int>([] { return 3; }, 1s), 3);
    EXPECT_TRUE(stuckDone);
    EXPECT_FALSE(lateRan);
    worker.stop();
}

// Jobs from many threads and the rounds all run on the worker's one thread, one at a time.
TEST(BoardWorker, EveryJobAndRoundRunsOnItsOneThread)
{
    RealClock clock;
    std::atomic<int> inside{0}, overlaps{0}, rounds{0};
    std::thread::id worker_id;
    std::atomic<int> otherThread{0};
    auto enter = [&] {
        if (inside++ != 0)
            overlaps++;
        if (worker_id == std::thread::id())
            worker_id = std::this_thread::get_id();
        else if (worker_id != std::this_thread::get_id())
            otherThread++;
        std::this_thread::sleep_for(50us);
        inside--;
    };
    BoardWorker::Duties duties;
    duties.round = [&](double) {
        enter();
        rounds++;
    };
    BoardWorker worker(clock, 0.001, duties);
    worker.start();
    std::vector<std::thread> threads;
    std::atomic<int> answered{0};
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                answered += worker
                                .run<int>(
                                    [&] {
                                        enter();
                                        return 1;
                                    },
                                    5s)
                                .value_or(0);
        });
    for (std::thread &thread : threads)
        thread.join();
    worker.stop();
    EXPECT_EQ(answered, 800);
    EXPECT_GT(rounds, 0);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(otherThread, 0);
    EXPECT_EQ(worker.overlaps(), 0u);
}

// On the virtual clock the rounds run back to back, each an interval later, with no real wait,
// and a job queued meanwhile is still answered.
TEST(BoardWorker, TheVirtualClockRunsRoundsBackToBack)
{
    VirtualClock clock(1800000000);
    std::vector<double> times;
    std::atomic<uint64_t> done{0};
    BoardWorker::Duties duties;
    duties.round = [&](double time) {
        times.push_back(time);
        done++;
    };
    BoardWorker worker(clock, 10, duties, 8640);
    auto started = std::chrono::steady_clock::now();
    worker.start();
    EXPECT_EQ(worker.run<int>([] { return 7; }, 5s), 7);
    while (worker.rounds() < 8640 && std::chrono::steady_clock::now() - started < 20s)
        std::this_thread::sleep_for(1ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(worker.run<int>([] { return 8; }, 5s), 8);
    worker.stop();
    ASSERT_EQ(times.size(), 8640u);
    for (size_t i = 0; i < times.size(); ++i)
        ASSERT_EQ(times[i], 1800000000 + 10.0 * static_cast<double>(i)) << i;
    EXPECT_EQ(clock.now(), 1800000000 + 86400.0);
}

} // namespace
