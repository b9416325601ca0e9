// The kernel32 stand-in's named mutexes on the board's clock: the board's code owns one
// recursively, and another tool's hold makes a wait last until the hold ends or the wait runs out.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "SimTestSupport.h"
#include "sim/core/Board.h"
#include "sim/core/NamedMutexes.h"
#include "sim/standins/BoardInstance.h"

namespace {

using sim::NamedMutexes;

const std::string kIsa = NamedMutexes::kIsaBus;

// Looked up on each call because a boot replaces the board, so a reference kept from before it
// must not be used afterwards.
NamedMutexes &mutexes()
{
    return sim::board().component<NamedMutexes>(NamedMutexes::kComponentName);
}

uint64_t now()
{
    return sim::board().clock().now();
}

TEST(NamedMutexes, AFreeMutexIsOwnedAtOnceAndRecursively)
{
    sim::boot(simtest::smallProfile());
    const uint64_t start = now();
    // Each successful wait adds one to the owned count, even for the current owner, and needs its
    // own release. Two waits therefore take two releases, and a third release fails without
    // pushing the count below zero.
    EXPECT_EQ(mutexes().wait(kIsa, 500), NamedMutexes::kSignalled);
    EXPECT_EQ(mutexes().wait(kIsa, 500), NamedMutexes::kSignalled);
    EXPECT_EQ(now(), start);
    EXPECT_EQ(mutexes().ownedCount(kIsa), 2u);
    EXPECT_TRUE(mutexes().release(kIsa));
    EXPECT_TRUE(mutexes().release(kIsa));
    EXPECT_FALSE(mutexes().release(kIsa)) << "released once more than owned";
    EXPECT_EQ(mutexes().ownedCount(kIsa), 0u);
}

TEST(NamedMutexes, AWaitLastsUntilTheOtherToolsHoldEndsOrItRunsOut)
{
    // A wait takes the shorter of the hold and its own limit; an empty heldMs is a hold without
    // end. When both are 500 ms, the wait still gets the mutex.
    struct Case {
        const char *what;
        std::optional<uint32_t> heldMs;
        bool abandoned;
        uint32_t waitMs;
        uint32_t result;
        uint64_t tookMs;
    } cases[] = {
        {"a hold the wait outlasts", 300, false, 500, NamedMutexes::kSignalled, 300},
        {"a hold ending just as the wait does", 500, false, 500, NamedMutexes::kSignalled, 500},
        {"a hold longer than the wait", 300, false, 100, NamedMutexes::kTimeout, 100},
        {"a hold for ever", std::nullopt, false, 500, NamedMutexes::kTimeout, 500},
        {"a tool that ends holding it", 200, true, 500, NamedMutexes::kAbandoned, 200},
        {"an infinite wait for a hold that ends", 250, false, NamedMutexes::kInfinite,
         NamedMutexes::kSignalled, 250},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim::boot(simtest::smallProfile());
        mutexes().holdByOtherTool(kIsa, c.heldMs, c.abandoned);
        const uint64_t start = now();
        EXPECT_EQ(mutexes().wait(kIsa, c.waitMs), c.result);
        EXPECT_EQ(now() - start, c.tookMs * 1000);
        // An abandoned mutex is owned by the waiter just like a signalled one; the result merely
        // tells how the hold ended.
        const bool owned = c.result != NamedMutexes::kTimeout;
        EXPECT_EQ(mutexes().ownedCount(kIsa), owned ? 1u : 0u);
        EXPECT_EQ(mutexes().heldByOtherTool(kIsa), !owned);
        // The other mutex is not affected.
        EXPECT_EQ(mutexes().wait(NamedMutexes::kSmbus, 0), NamedMutexes::kSignalled);
    }
}

TEST(NamedMutexes, AWaitThatTimedOutCanStillOwnTheMutexOnceTheHoldEnds)
{
    sim::boot(simtest::smallProfile());
    mutexes().holdByOtherTool(kIsa, 300);
    EXPECT_EQ(mutexes().wait(kIsa, 100), NamedMutexes::kTimeout);
    // The hold runs from 0 to 300 ms. These two waits give up at 100 and 200 ms, so the third gets
    // the mutex at 300, after 100 ms of its 500.
    EXPECT_EQ(mutexes().wait(kIsa, 100), NamedMutexes::kTimeout);
    const uint64_t before = now();
    EXPECT_EQ(mutexes().wait(kIsa, 500), NamedMutexes::kSignalled);
    EXPECT_EQ(now() - before, 100'000u) << "the hold had 100 ms left";
}

} // namespace
