// zlhub hold-mutex: plays another hardware tool of Windows that keeps the ISA-bus or SMBus mutex,
// so that the plug-in's wait for it can be seen.
//
// In a run with other commands, the commands after hold-mutex wait for the mutex the hold keeps: on
// Linux the kernel32 stand-in's mutex, which the board's other tool holds for the board's time;
// under Windows the system's named mutex, which a thread of the working process holds for real
// time. Under Windows a hold-mutex that is the run's only command holds the system's mutex in the
// tool's own process, with no board and no plug-in, so that the plug-in of another process (a
// second zlhub) waits for it.
#pragma once

#include "tools/common/Command.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zlhub {

namespace MutexHold {

// A day: more than anyone holds a bus for.
constexpr uint32_t maximumMs = 86400000;

// The full name of the mutex a short name (isa, smbus) stands for.
std::optional<std::string> nameOf(const std::string &shortName);

// The lines printed once the mutex is owned and once it is released; a hold in a run tells on its
// released line how long the commands after it ran.
std::string holdingLine(const std::string &name, uint32_t ms);
std::string releasedLine(const std::string &name);
std::string releasedLine(const std::string &name, uint32_t laterMs);

// A hold for the commands after it in a run.
class RunHold {
  public:
    virtual ~RunHold() = default;
    // How long the hold has lasted so far, in milliseconds (of the board's clock on Linux).
    virtual uint32_t elapsedMs() const = 0;
    // Lets the hold run out and ends it.
    virtual void finish() = 0;
};

// Starts a hold of `name` for `ms`; the mutex is held when it returns. Null, with the reason in
// `refusal`, when another program kept the mutex for the whole wait (as long as the hold). ToolError
// when the mutex cannot be had at all.
std::unique_ptr<RunHold> startRunHold(const std::string &name, uint32_t ms, std::string &refusal);

#if defined(_WIN32)
// Creates or opens the system's mutex `name`, waits up to `ms` for it, prints the holding line, holds
// it for `ms` and releases it, printing the released line. Refused (exit code 2) when another
// program kept it for the whole wait.
Tool::Outcome holdSystemMutex(const std::string &name, uint32_t ms);
#endif

} // namespace MutexHold

} // namespace zlhub
