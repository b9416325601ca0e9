#include "sim/core/Clock.h"

#include <gtest/gtest.h>

#include "SimTestSupport.h"
#include "platform/kernel32.h"
#include "sim/standins/BoardInstance.h"

namespace {

TEST(Clock, SleepAdvancesByWholeMilliseconds)
{
    sim::Clock clock;
    clock.sleep(5);
    EXPECT_EQ(clock.now(), 5000u);
    clock.advance(250);
    EXPECT_EQ(clock.now(), 5250u);
    // The count answers before the query's own cost is added.
    EXPECT_EQ(clock.tickCountQuery(), 5u);
    EXPECT_EQ(clock.now(), 5250u + sim::Clock::kDefaultTickQueryMicroseconds);
}

TEST(Clock, TickCountWrapsLikeWindows)
{
    sim::Clock clock;
    clock.advance((uint64_t(1) << 32) * 1000 + 7000);
    EXPECT_EQ(clock.tickCountQuery(), 7u);
}

// A library's busy-wait: spin until the count exceeds start + 5. With 10 us per query starting at 0,
// the query at 6000 us is the first to read 6: 600 queries after the one that read the start.
TEST(Clock, BusyWaitOnGetTickCountTerminatesDeterministically)
{
    sim::boot(simtest::smallProfile());
    uint32_t start = GetTickCount();
    unsigned queries = 0;
    while (GetTickCount() <= start + 5)
        queries++;
    queries++;
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(queries, 600u);
    EXPECT_EQ(sim::board().clock().now(), 6010u);
}

TEST(Clock, SleepAndQueryCostFromProfile)
{
    sim::Json profile = simtest::smallProfile();
    profile["clock"]["tickCountQueryMicroseconds"] = 1000;
    sim::boot(profile);
    Sleep(3);
    EXPECT_EQ(GetTickCount(), 3u);
    EXPECT_EQ(GetTickCount(), 4u);
    EXPECT_EQ(sim::board().clock().now(), 5000u);
}

} // namespace
