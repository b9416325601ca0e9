/*
 * Moves virtual time forward and runs what falls due on the way. One outermost advance() owns the
 * loop: it runs timers in key order, setting the clock to each due time, then runs the watchers.
 * Time advanced inside a callback only extends that loop's target. Timers sit in two maps, by due
 * time and by id, which must change together.
 */
#include "sim/core/Clock.h"

#include <vector>

namespace sim {

namespace {

// Clears the flag even when a callback throws; left set, later advances would count as nested and
// run no timers.
class AdvanceScope {
  public:
    explicit AdvanceScope(bool &flag) : flag_(flag) { flag_ = true; }
    ~AdvanceScope() { flag_ = false; }
    AdvanceScope(const AdvanceScope &) = delete;
    AdvanceScope &operator=(const AdvanceScope &) = delete;

  private:
    bool &flag_;
};

} // namespace

void Clock::advance(uint64_t micros)
{
    if (advancing_) {
        // A callback's own time: it passes for everyone, so the advance that ran it ends later.
        micros_ += micros;
        // With a target of 10, a timer at 4 that advances 3 leaves the clock at 7 and the target
        // at 13.
        target_ += micros;
        return;
    }
    AdvanceScope scope(advancing_);
    target_ = micros_ + micros;
    while (!timers_.empty() && timers_.begin()->first.first <= target_) {
        // Taken out of both maps before it runs, so the callback may schedule or cancel freely and
        // its own id is no longer pending.
        auto node = timers_.extract(timers_.begin());
        dueTimes_.erase(node.key().second);
        // A timer scheduled for a past time must not turn the clock back.
        if (node.key().first > micros_)
            micros_ = node.key().first;
        node.mapped()();
    }
    micros_ = target_;
    // By id, looked up again before each call: a watcher may remove itself or others.
    std::vector<WatcherId> ids;
    for (const auto &[id, callback] : watchers_)
        ids.push_back(id);
    for (WatcherId id : ids) {
        auto it = watchers_.find(id);
        if (it != watchers_.end()) {
            // A copy, since a watcher that removes itself would destroy the function being run.
            std::function<void()> callback = it->second;
            callback();
        }
    }
    micros_ = target_;
}

uint32_t Clock::tickCountQuery()
{
    uint32_t ms = uint32_t(micros_ / 1000);
    advance(tickQueryCost_);
    return ms;
}

Clock::TimerId Clock::schedule(uint64_t atMicros, std::function<void()> callback)
{
    TimerId id = nextId_++;
    timers_.emplace(TimerKey{atMicros, id}, std::move(callback));
    dueTimes_.emplace(id, atMicros);
    return id;
}

bool Clock::cancel(TimerId id)
{
    auto due = dueTimes_.find(id);
    if (due == dueTimes_.end())
        return false;
    timers_.erase(TimerKey{due->second, id});
    dueTimes_.erase(due);
    return true;
}

bool Clock::isPending(TimerId id) const
{
    return dueTimes_.count(id) != 0;
}

Clock::WatcherId Clock::watch(std::function<void()> callback)
{
    WatcherId id = nextId_++;
    watchers_.emplace(id, std::move(callback));
    return id;
}

} // namespace sim
