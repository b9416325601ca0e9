// The board's virtual time, in microseconds. Nothing in the simulator waits in real time: sleeping
// advances the clock, and so does every tick-count query and port access, so that code which polls
// GetTickCount until a deadline passes terminates after a fixed number of queries.
#pragma once

#include <cstdint>

namespace sim {

class Clock {
  public:
    // An I/O port cycle on the LPC/eSPI bus takes on the order of a microsecond.
    static constexpr uint64_t kPortAccessMicroseconds = 1;
    static constexpr uint64_t kDefaultTickQueryMicroseconds = 10;

    uint64_t now() const { return micros_; }
    void advance(uint64_t micros) { micros_ += micros; }
    void sleep(uint32_t ms) { micros_ += uint64_t(ms) * 1000; }

    // The millisecond count as GetTickCount answers it (wrapping at 2^32 ms like Windows'), after
    // which the query's own cost is added to the clock.
    uint32_t tickCountQuery();

    void portAccess() { micros_ += kPortAccessMicroseconds; }

    uint64_t tickQueryCost() const { return tickQueryCost_; }
    void setTickQueryCost(uint64_t micros) { tickQueryCost_ = micros; }

  private:
    uint64_t micros_ = 0;
    uint64_t tickQueryCost_ = kDefaultTickQueryMicroseconds;
};

} // namespace sim
