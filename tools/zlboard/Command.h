// What zlboard's own options ask for, whatever the command, and its commands' base. Commands are
// listed in CommandTable, the only place that knows them all.
#pragma once

#include "tools/common/Command.h"

#include <optional>
#include <string>

namespace zlboard {

struct Invocation {
    std::optional<std::string> boardPath; // null: the simulator's embedded default board
    bool json = false;
};

// A command checks its arguments, opens the board and returns what to print; the profile file is
// written, if at all, only when everything else has succeeded.
using Command = Tool::Command<Invocation>;
using Tool::Outcome;

} // namespace zlboard
