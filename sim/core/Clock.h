// The board's virtual time, in microseconds. Nothing in the simulator waits in real time: sleeping
// advances the clock, and so does every tick-count query and port access, so that code which polls
// GetTickCount until a deadline passes terminates after a fixed number of queries.
//
// Firmware models act at virtual times through timers: a callback scheduled for a time runs when an
// advance reaches it, with now() reading that time, in time order (timers due at the same time in
// the order they were scheduled). Watchers run once at the end of every advance, for models that
// observe memory the libraries change without a bus cycle. Both are deterministic: the same calls
// run the same callbacks at the same virtual times.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace sim {

class Clock {
  public:
    // An I/O port cycle on the LPC/eSPI bus takes on the order of a microsecond.
    static constexpr uint64_t kPortAccessMicroseconds = 1;
    static constexpr uint64_t kDefaultTickQueryMicroseconds = 10;
    static constexpr uint64_t kMicrosecondsPerMs = 1000;

    using TimerId = uint64_t;
    using WatcherId = uint64_t;

    Clock() = default;
    Clock(const Clock &) = delete;
    Clock &operator=(const Clock &) = delete;

    uint64_t now() const { return micros_; }
    void advance(uint64_t micros);
    void sleep(uint32_t ms) { advance(uint64_t(ms) * 1000); }

    // The millisecond count as GetTickCount answers it (wrapping at 2^32 ms like Windows'), after
    // which the query's own cost is added to the clock.
    uint32_t tickCountQuery();

    void portAccess() { advance(kPortAccessMicroseconds); }

    uint64_t tickQueryCost() const { return tickQueryCost_; }
    void setTickQueryCost(uint64_t micros) { tickQueryCost_ = micros; }

    // Runs `callback` when the clock reaches `atMicros`. A time already reached runs at the next
    // advance. A callback may schedule or cancel timers and advance the clock itself (its time is
    // added to the advance that ran it).
    TimerId schedule(uint64_t atMicros, std::function<void()> callback);
    TimerId scheduleAfter(uint64_t micros, std::function<void()> callback)
    {
        return schedule(micros_ + micros, std::move(callback));
    }
    // False when the timer has run or was cancelled.
    bool cancel(TimerId id);
    bool isPending(TimerId id) const;
    std::size_t pendingTimers() const { return timers_.size(); }

    WatcherId watch(std::function<void()> callback);
    void unwatch(WatcherId id) { watchers_.erase(id); }

  private:
    using TimerKey = std::pair<uint64_t, TimerId>; // due time, then scheduling order

    uint64_t micros_ = 0;
    uint64_t tickQueryCost_ = kDefaultTickQueryMicroseconds;
    std::map<TimerKey, std::function<void()>> timers_;
    std::map<TimerId, uint64_t> dueTimes_;
    std::map<WatcherId, std::function<void()>> watchers_;
    uint64_t nextId_ = 1;
    uint64_t target_ = 0;    // where the advance in progress ends
    bool advancing_ = false; // callbacks are running; nested advances only move the target
};

} // namespace sim
