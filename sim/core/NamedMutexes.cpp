/*
 * Tracks, per mutex name, the board code's recursion count and another tool's hold, timed on the
 * virtual clock. The two exclude each other: holdByOtherTool() refuses a mutex the board's code
 * owns, and wait() raises the count only after the other hold has ended. No timer ends a hold;
 * heldByOtherTool() and wait() retire an expired one when they next look at it.
 */
#include "sim/core/NamedMutexes.h"

#include "sim/core/BoardError.h"

namespace sim {

NamedMutexes::NamedMutexes(const ProfileNode &mutexes, Clock &clock, AccessLog &log)
    : clock_(clock), log_(log)
{
    for (const auto &[key, hold] : mutexes.members()) {
        std::optional<std::string> name = nameOf(key);
        if (!name)
            hold.fail("a mutex of the hardware tools: isa or smbus");
        if (!hold.json().is_object())
            hold.fail("an object");
        ProfileNode held = hold["heldMs"];
        std::optional<uint32_t> ms;
        if (held.json().is_string()) {
            if (held.string() != "forever")
                held.fail("a number of milliseconds or \"forever\"");
        } else {
            ms = uint32_t(held.number(UINT32_MAX));
        }
        holdByOtherTool(*name, ms, hold.booleanOr("abandoned", false));
    }
}

std::optional<std::string> NamedMutexes::nameOf(const std::string &shortName)
{
    if (shortName == "isa")
        return std::string(kIsaBus);
    if (shortName == "smbus")
        return std::string(kSmbus);
    return std::nullopt;
}

void NamedMutexes::holdByOtherTool(const std::string &name, std::optional<uint32_t> ms, bool abandoned)
{
    State &state = mutexes_[name];
    if (state.owned != 0)
        throw BoardError("another tool cannot take " + name + " while the board's code owns it");
    state.otherHolds = true;
    // Widening before the multiplication keeps a long hold from wrapping in 32 bits. A 300 ms hold
    // taken at 5000 micros ends at 305000.
    state.otherUntil = ms ? std::optional<uint64_t>(clock_.now() + uint64_t(*ms) * 1000) : std::nullopt;
    state.otherAbandons = abandoned;
}

void NamedMutexes::endExpiredHold(State &state)
{
    // The end time itself is already free, so a hold until 305000 is over when the clock reads
    // 305000.
    if (state.otherHolds && state.otherUntil && clock_.now() >= *state.otherUntil)
        state.otherHolds = false;
}

bool NamedMutexes::heldByOtherTool(const std::string &name)
{
    auto it = mutexes_.find(name);
    if (it == mutexes_.end())
        return false;
    endExpiredHold(it->second);
    return it->second.otherHolds;
}

uint32_t NamedMutexes::wait(const std::string &name, uint32_t ms)
{
    State &state = mutexes_[name];
    endExpiredHold(state);
    uint32_t result = kSignalled;
    if (state.otherHolds) {
        const uint64_t waitMicros = uint64_t(ms) * 1000;
        // Expired holds were retired above, so otherUntil lies ahead of the clock and the
        // subtraction cannot wrap. With 300 ms left, a 200 ms wait times out (300000 > 200000),
        // while a 300 ms wait gets the mutex.
        if (!state.otherUntil || (ms != kInfinite && *state.otherUntil - clock_.now() > waitMicros)) {
            // No clock value would ever end this wait, so it is reported as an error instead of a
            // result.
            if (!state.otherUntil && ms == kInfinite)
                throw BoardError("an infinite wait for " + name + ", which another tool holds for ever");
            clock_.advance(waitMicros);
            log(name, state.owned, false, "timed out");
            return kTimeout;
        }
        clock_.advance(*state.otherUntil - clock_.now());
        state.otherHolds = false;
        if (state.otherAbandons)
            result = kAbandoned;
    }
    state.owned++;
    log(name, state.owned, true, result == kAbandoned ? "abandoned" : "owned");
    return result;
}

bool NamedMutexes::release(const std::string &name)
{
    auto it = mutexes_.find(name);
    if (it == mutexes_.end() || it->second.owned == 0)
        return false;
    // The count drops before the log call because the record carries the count after the change.
    it->second.owned--;
    log(name, it->second.owned, true, "released");
    return true;
}

uint32_t NamedMutexes::ownedCount(const std::string &name) const
{
    auto it = mutexes_.find(name);
    return it == mutexes_.end() ? 0 : it->second.owned;
}

void NamedMutexes::log(const std::string &name, uint32_t count, bool ok, const char *what)
{
    AccessRecord r(AccessKind::Mutex);
    r.time = clock_.now();
    r.value = count;
    r.ok = ok;
    r.note = name + " " + what;
    log_.add(std::move(r));
}

} // namespace sim
