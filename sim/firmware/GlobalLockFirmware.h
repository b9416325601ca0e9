// The firmware as the second owner of the ACPI global lock, the 32-bit field at offset 16 of the FACS
// (bit 0 pending, bit 1 owned). It follows the ACPI protocol on the field in simulated memory:
//
// - It takes a free lock by writing owned (pending cleared). When its hold ends it clears owned and
//   pending; if pending was set (the operating system waited) it sets GBL_STS in PM1 status, which
//   raises the SCI through which the OS learns of the release.
// - When it wants the lock while the OS owns it, it sets pending and waits. The OS must then release
//   by clearing owned and pending in one exchange and signal with the release bit at PM1a+0x30,
//   having re-enabled GBL_EN in PM1 enable and cleared GBL_STS (write-one-to-clear) between the
//   two, in that order. On the signal the firmware takes the lock for its own hold.
//
// The model records what it did and observed, and every departure from that protocol as a violation,
// so that tests can assert that a library's release did what ACPI asks. It looks at the field at the
// end of every advance of the board clock while it waits, since the OS changes it without a bus
// cycle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/BoundedLog.h"
#include "sim/core/Clock.h"
#include "sim/core/PhysicalMemory.h"
#include "sim/core/ProfileNode.h"
#include "sim/devices/Pm1EventBlock.h"

namespace sim {

class GlobalLockFirmware {
  public:
    // The board component: board.component<GlobalLockFirmware>(GlobalLockFirmware::kComponentName).
    static constexpr const char *kComponentName = "global-lock";
    static constexpr uint32_t kPending = 0x1;
    static constexpr uint32_t kOwned = 0x2;

    // How long the firmware keeps the lock once it has it, in milliseconds; no value: for ever.
    using Hold = std::optional<uint32_t>;
    static constexpr Hold kForever = std::nullopt;

    enum class State { Idle, Holding, Waiting };

    enum class EventKind {
        FirmwareTook,        // field: the value written
        FirmwareSetPending,  // field: the value written
        FirmwareReleased,    // field: the value found, before clearing
        FirmwareSignalledOs, // GBL_STS set in PM1 status
        OsReleased,          // the owned bit seen cleared while the firmware waits; field: as seen
        OsReleaseSignal,     // the release bit written; field: as seen at the signal
        Violation,           // note: which rule
    };

    struct Event {
        uint64_t time; // microseconds
        EventKind kind;
        uint32_t field;
        std::string note;
    };

    // The "acpi.globalLock" section: {"firmwareHoldsMs": N or "forever"}; absent or 0: the lock
    // starts free. `lockAddress` is the FACS's global lock field.
    GlobalLockFirmware(const ProfileNode &section, uint64_t lockAddress, Clock &clock, PhysicalMemory &memory,
                       Pm1EventBlock &pm1);
    ~GlobalLockFirmware();
    GlobalLockFirmware(const GlobalLockFirmware &) = delete;
    GlobalLockFirmware &operator=(const GlobalLockFirmware &) = delete;

    uint64_t lockAddress() const { return lockAddress_; }
    uint32_t field() const;
    State state() const { return state_; }

    // The firmware wants the lock now: it takes a free lock at once, or sets pending on one the OS
    // owns and takes it at the OS's release signal. BoardError while it holds or waits already.
    void acquire(Hold hold);
    // The firmware wants the lock the next time it sees the OS own it (at the end of a clock
    // advance), as an SMI handler that comes in while an OS driver holds the lock would.
    void acquireWhenOsOwns(Hold hold);
    // Ends the firmware's hold now, as its timer would (for a hold without end).
    void release();

    // The recent events (BoundedLog); std::logic_error once some were lost since the last clear.
    const BoundedLog<Event> &events() const { return events_.whole("the global lock's events"); }
    // The notes of the violations recorded, and "released with pending but no release signal" while
    // the firmware still waits for a lock the OS has given up. The notes are kept apart from the
    // events, so that none is lost with the old events of a long run.
    std::vector<std::string> violations() const;
    void clearEvents()
    {
        events_.clear();
        violationNotes_.clear();
    }

  private:
    void setField(uint32_t value);
    void record(EventKind kind, uint32_t field, std::string note = "");
    void violation(const std::string &note);
    void take();
    void startWaiting();
    void observe();
    void onPm1Write(uint16_t offset, uint8_t value);
    void onReleaseSignal();

    uint64_t lockAddress_;
    Clock &clock_;
    PhysicalMemory &memory_;
    Pm1EventBlock &pm1_;
    State state_ = State::Idle;
    Hold hold_;
    bool armed_ = false;
    std::optional<Clock::TimerId> holdTimer_;
    Clock::WatcherId watcher_;
    BoundedLog<Event> events_;
    std::vector<std::string> violationNotes_;

    // Since the firmware set pending: what the OS has done towards its release.
    bool releaseSeen_ = false;
    bool pendingKeptReported_ = false;
    bool enableWritten_ = false;
    bool statusCleared_ = false;
    bool statusClearedBeforeEnable_ = false;
};

} // namespace sim
