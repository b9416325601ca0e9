// The named mutexes of the kernel32 stand-in, as the board's other software sees them: the hardware
// tools of Windows share the Super I/O and the SMBus controller through two of them, and another
// such tool may hold one while the libraries run. The board's code (the plug-in, on the one thread
// the simulator has) owns a mutex recursively, as a Windows thread does; the other tool is modelled
// as a hold that ends at a virtual time, or never.
//
// Waits are on the board's clock: a wait that the other tool's hold outlasts advances the clock by
// the whole wait and times out; one that it ends within advances the clock to its end and owns the
// mutex (abandoned, 0x80, when the other tool ended holding it). Every change of the board code's
// ownership, and every wait that timed out, goes into the access log (kind Mutex, the name as the
// note, the recursion count after the change as the value, ok false for a time-out), so that tests
// can tell whether a port access was made under the mutex.
//
// Profile: "kernel32": {"mutexes": {"isa": {"heldMs": 300}, "smbus": {"heldMs": "forever",
// "abandoned": true}}}: another tool holds the ISA-bus (Super I/O) or SMBus mutex for heldMs of
// board time from the boot, or for ever; "abandoned" makes it end without releasing it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "sim/core/AccessLog.h"
#include "sim/core/Clock.h"
#include "sim/core/ProfileNode.h"

namespace sim {

class NamedMutexes {
  public:
    static constexpr const char *kComponentName = "kernel32-mutexes";
    static constexpr const char *kSection = "mutexes"; // in the profile's "kernel32" section
    static constexpr const char *kIsaBus = "Global\\Access_ISABUS.HTP.Method";
    static constexpr const char *kSmbus = "Global\\Access_SMBUS.HTP.Method";

    static constexpr uint32_t kSignalled = 0x00000000;
    static constexpr uint32_t kAbandoned = 0x00000080;
    static constexpr uint32_t kTimeout = 0x00000102;
    static constexpr uint32_t kInfinite = 0xFFFFFFFF;

    // `mutexes` is the kernel32 section's "mutexes" object (absent: an empty object).
    NamedMutexes(const ProfileNode &mutexes, Clock &clock, AccessLog &log);

    // Another tool takes `name` now and keeps it for `ms` of board time, or for ever (nullopt);
    // `abandoned`: it ends without releasing it. The board's code must not hold it.
    void holdByOtherTool(const std::string &name, std::optional<uint32_t> ms, bool abandoned = false);
    // Whether another tool holds `name` at the clock's time.
    bool heldByOtherTool(const std::string &name);

    // WaitForSingleObject and ReleaseMutex for the board's code. Release fails (false) for a mutex
    // the board's code does not own.
    uint32_t wait(const std::string &name, uint32_t ms);
    bool release(const std::string &name);
    // The board's code's recursion count on `name` (0: it does not own it).
    uint32_t ownedCount(const std::string &name) const;

    // The profile's short names: "isa" and "smbus".
    static std::optional<std::string> nameOf(const std::string &shortName);

  private:
    struct State {
        uint32_t owned = 0;                 // the board's code's recursion count
        bool otherHolds = false;            // another tool holds it
        std::optional<uint64_t> otherUntil; // when its hold ends (micros); none: never
        bool otherAbandons = false;
    };
    void endExpiredHold(State &state);
    void log(const std::string &name, uint32_t count, bool ok, const char *what);

    Clock &clock_;
    AccessLog &log_;
    std::map<std::string, State> mutexes_;
};

} // namespace sim
