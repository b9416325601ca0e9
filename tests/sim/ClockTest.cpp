#include "sim/core/Clock.h"

#include <gtest/gtest.h>

#include "SimTestSupport.h"
#include "sim/core/ProfileError.h"
#include "sim/standins/BoardInstance.h"
#include "zl/kernel32.h"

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

// A query that costs nothing would leave the count standing still and a busy-wait spinning for ever.
TEST(Clock, FreeTickQueryIsAProfileError)
{
    sim::Json profile = simtest::smallProfile();
    profile["clock"]["tickCountQueryMicroseconds"] = 0;
    try {
        sim::boot(profile, "free.json");
        FAIL() << "a free tick-count query was accepted";
    } catch (const sim::ProfileError &e) {
        EXPECT_STREQ(
            e.what(),
            "free.json: key clock.tickCountQueryMicroseconds: got 0 but expected a number of at least 1");
    }
}

} // namespace
