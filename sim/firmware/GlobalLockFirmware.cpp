/*
 * Runs the firmware's side of the lock as a state machine: Idle, Holding, Waiting. Calls to
 * acquire() and release(), the clock watcher observe() and the PM1 write observer onPm1Write()
 * drive it, and all of them work on the one field in simulated memory. A free lock goes through
 * take() to Holding; an owned one goes through startWaiting() to Waiting, and from there only a
 * release signal leads on to take(). The flags gathered while waiting decide which violations that
 * signal reports. A violation is only recorded; it does not itself change the state.
 */
#include "sim/firmware/GlobalLockFirmware.h"

#include <fmt/format.h>

#include "sim/core/BoardError.h"

namespace sim {

GlobalLockFirmware::GlobalLockFirmware(const ProfileNode &section, uint64_t lockAddress, Clock &clock,
                                       PhysicalMemory &memory, Pm1EventBlock &pm1)
    : lockAddress_(lockAddress), clock_(clock), memory_(memory), pm1_(pm1)
{
    if (!memory_.read<uint32_t>(lockAddress_))
        throw BoardError(fmt::format("the global lock at 0x{:X} is not in RAM", lockAddress_));
    watcher_ = clock_.watch([this] { observe(); });
    pm1_.setByteWriteObserver([this](uint16_t offset, uint8_t value) { onPm1Write(offset, value); });

    const std::string key = "firmwareHoldsMs";
    if (!section.has(key))
        return;
    ProfileNode holds = section[key];
    if (holds.json().is_string() && holds.string() == "forever") {
        acquire(kForever);
    } else {
        const Json &value = holds.json();
        // The JSON library may store a non-negative integer as signed, so both forms are tested.
        // Negative numbers, fractions and booleans fail here, while strings other than "forever"
        // go on to number().
        bool count = value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
        if (!count && !value.is_string())
            holds.fail("a number of milliseconds or \"forever\"");
        uint64_t ms = holds.number(UINT32_MAX);
        // Zero skips the acquire altogether, so the lock starts free and no take or release event
        // is recorded.
        if (ms != 0)
            acquire(uint32_t(ms));
    }
}

// The watcher, the timer and the PM1 observer all capture this, so each is removed before the
// object goes. The field is left as it is: a lock held at this point stays owned in memory.
GlobalLockFirmware::~GlobalLockFirmware()
{
    clock_.unwatch(watcher_);
    if (holdTimer_)
        clock_.cancel(*holdTimer_);
    pm1_.setByteWriteObserver(nullptr);
}

uint32_t GlobalLockFirmware::field() const
{
    // Readable: the constructor checked that the field lies in RAM, and RAM is never taken away.
    return *memory_.read<uint32_t>(lockAddress_);
}

void GlobalLockFirmware::setField(uint32_t value)
{
    memory_.write<uint32_t>(lockAddress_, value);
}

void GlobalLockFirmware::record(EventKind kind, uint32_t fieldValue, std::string note)
{
    // Copied before the event below moves the note away.
    if (kind == EventKind::Violation)
        violationNotes_.push_back(note);
    events_.add({clock_.now(), kind, fieldValue, std::move(note)});
}

void GlobalLockFirmware::violation(const std::string &note)
{
    record(EventKind::Violation, field(), note);
}

void GlobalLockFirmware::acquire(Hold hold)
{
    if (state_ != State::Idle)
        throw BoardError("the firmware already holds or waits for the global lock");
    // An immediate acquire replaces one armed earlier by acquireWhenOsOwns(), which would
    // otherwise start a second wait once this hold ends.
    armed_ = false;
    hold_ = hold;
    if ((field() & kOwned) != 0)
        startWaiting();
    else
        take();
}

void GlobalLockFirmware::acquireWhenOsOwns(Hold hold)
{
    if (state_ != State::Idle)
        throw BoardError("the firmware already holds or waits for the global lock");
    // The state stays Idle and the field is not looked at here; observe() starts the wait. Arming
    // again before that just replaces the hold.
    hold_ = hold;
    armed_ = true;
}

// ACPI's acquire of a free lock: owned set, pending cleared, the other bits kept.
void GlobalLockFirmware::take()
{
    // A field of 0x0 or 0x1 becomes 0x2.
    uint32_t taken = (field() & ~kPending) | kOwned;
    setField(taken);
    state_ = State::Holding;
    record(EventKind::FirmwareTook, taken);
    if (hold_) {
        // Widened to 64 bits first, since a long hold in microseconds exceeds 32 bits: 5,000,000
        // ms is 5,000,000,000. A hold without a value gets no timer and lasts until release() is
        // called.
        holdTimer_ = clock_.scheduleAfter(uint64_t(*hold_) * Clock::kMicrosecondsPerMs, [this] {
            // Forgotten first, because release() cancels any timer still noted here and this one
            // is already running.
            holdTimer_.reset();
            release();
        });
    }
}

void GlobalLockFirmware::startWaiting()
{
    // What the OS did towards an earlier release must not count for this one. observe() also comes
    // here while already Waiting, when the OS has retaken the lock.
    releaseSeen_ = false;
    pendingKeptReported_ = false;
    enableWritten_ = false;
    statusCleared_ = false;
    statusClearedBeforeEnable_ = false;
    uint32_t marked = field() | kPending;
    setField(marked);
    state_ = State::Waiting;
    record(EventKind::FirmwareSetPending, marked);
}

void GlobalLockFirmware::release()
{
    if (state_ != State::Holding)
        throw BoardError("the firmware does not hold the global lock");
    // On an early release the timer must go too, or it would fire later with the lock idle, or cut
    // short a later hold.
    if (holdTimer_) {
        clock_.cancel(*holdTimer_);
        holdTimer_.reset();
    }
    uint32_t found = field();
    record(EventKind::FirmwareReleased, found);
    // Reported before the field is rewritten, so that the violation event carries the value found.
    if ((found & kOwned) == 0)
        violation("the owned bit of the lock the firmware held was cleared by the OS");
    // The field is cleared and the state set to Idle before GBL_STS is raised, so whoever reacts
    // to it finds the lock free. A found 0x3 becomes 0x0 and is signalled; a found 0x2 becomes 0x0
    // silently.
    setField(found & ~(kOwned | kPending));
    state_ = State::Idle;
    // The OS marked the lock pending while it waited: GBL_STS tells it that the lock is free.
    if ((found & kPending) != 0) {
        pm1_.raiseStatus(Pm1EventBlock::kGlobalStatus);
        record(EventKind::FirmwareSignalledOs, field());
    }
}

void GlobalLockFirmware::observe()
{
    if (armed_ && state_ == State::Idle) {
        // If the lock is free, the firmware stays armed and looks again at the next clock advance.
        if ((field() & kOwned) != 0) {
            armed_ = false;
            startWaiting();
        }
        return;
    }
    if (state_ != State::Waiting)
        return;
    uint32_t seen = field();
    if (!releaseSeen_) {
        if ((seen & kOwned) == 0) {
            // Set once per wait, so later passes do not record the same release again.
            // onPm1Write() ignores GBL_EN and GBL_STS writes until this is set, so a clock advance
            // must end between the OS's exchange and those writes.
            releaseSeen_ = true;
            record(EventKind::OsReleased, seen);
            if ((seen & kPending) != 0) {
                pendingKeptReported_ = true;
                violation("field written with owned cleared but pending kept");
            }
        }
    } else if ((seen & kOwned) != 0) {
        // The OS has taken the lock again and never told the firmware of the release before; the
        // firmware, still waiting, marks the new hold pending.
        violation("released with pending but no release signal");
        startWaiting();
    }
}

void GlobalLockFirmware::onPm1Write(uint16_t offset, uint8_t value)
{
    // Handled in every state, since a signal nobody waits for is itself a violation.
    if (offset == Pm1EventBlock::kReleaseOffset) {
        if ((value & Pm1EventBlock::kReleaseBit) != 0)
            onReleaseSignal();
        return;
    }
    // Only writes after the OS released the lock count: its release writes the PM1 registers after
    // the exchange that cleared owned and pending, not while it still holds the lock.
    if (state_ != State::Waiting || !releaseSeen_)
        return;
    // GBL_EN and GBL_STS are both in the low byte of their registers.
    if (offset == Pm1EventBlock::kEnableOffset && (value & Pm1EventBlock::kGlobalEnable) != 0)
        enableWritten_ = true;
    // A clear before the enable is kept apart only to word the violation more exactly. If the OS
    // clears GBL_STS again after the enable, the early clear is not reported.
    if (offset == Pm1EventBlock::kStatusOffset && (value & Pm1EventBlock::kGlobalStatus) != 0) {
        if (enableWritten_)
            statusCleared_ = true;
        else
            statusClearedBeforeEnable_ = true;
    }
}

void GlobalLockFirmware::onReleaseSignal()
{
    uint32_t seen = field();
    record(EventKind::OsReleaseSignal, seen);
    if (state_ != State::Waiting) {
        violation("release signal while the lock was not pending");
        return;
    }
    if (!enableWritten_)
        violation("release signal without GBL_EN re-enabled in PM1 enable first");
    if (!statusCleared_)
        violation(statusClearedBeforeEnable_ ? "GBL_STS cleared before GBL_EN was re-enabled"
                                             : "release signal without GBL_STS cleared in PM1 status first");
    // The firmware goes on waiting, and the next signal needs a fresh enable and clear before it.
    if ((seen & kOwned) != 0) {
        violation("release signal while the lock is still owned");
        enableWritten_ = false;
        statusCleared_ = false;
        statusClearedBeforeEnable_ = false;
        return;
    }
    // observe() may have reported this already for the same wait; the flag keeps it from appearing
    // twice.
    if ((seen & kPending) != 0 && !pendingKeptReported_)
        violation("field written with owned cleared but pending kept");
    // The lock is taken even when the steps above recorded violations; a pending bit left behind
    // is dropped, 0x1 becoming 0x2.
    take();
}

std::vector<std::string> GlobalLockFirmware::violations() const
{
    std::vector<std::string> notes = violationNotes_;
    // Worked out from the field at each call and never stored, so it disappears once the signal
    // arrives, and clearEvents() does not remove it.
    if (state_ == State::Waiting && (field() & kOwned) == 0)
        notes.push_back("released with pending but no release signal");
    return notes;
}

} // namespace sim
