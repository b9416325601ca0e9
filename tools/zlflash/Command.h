// What zlflash's own options ask for, whatever the command, and its commands' base. Commands are
// listed in CommandTable, the only place that knows them all.
#pragma once

#include "tools/common/Command.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zlflash {

// The numbers already checked.
struct Invocation {
    std::optional<std::string> boardPath; // null: the simulator's embedded default board
    std::string library;                  // "32", "64" or a library file; empty: this build's own
    uint32_t callerId = 0;
    uint32_t flags = 0;
    bool json = false;
    bool verbose = false;                  // every flash request of the run in the report
    std::optional<std::string> recordPath; // the recording of the run's driver calls, or null
};

// A command boots the board, loads the library and makes its calls; it throws ToolError when the
// tool cannot do what was asked, before any call. The board profile is saved once the calls are
// made, and an output file is written only when its call succeeded. A refused call's outcome
// carries the one-line message that goes to stderr with exit code 2.
using Command = Tool::Command<Invocation>;
// The calls were made (their report is on stdout) but the board's state could not be saved after
// them (a full disk, say): the profile and its flash image are as they were before the run, which
// the flash the calls left no longer matches.
constexpr int kExitNotSaved = 4;
using Tool::Outcome;

} // namespace zlflash
