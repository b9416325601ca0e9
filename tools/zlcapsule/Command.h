// What zlcapsule's own options ask for, whatever the command, and its commands' base. Commands are
// listed in CommandTable, the only place that knows them all.
#pragma once

#include "tools/common/Command.h"

namespace zlcapsule {

struct Invocation {
    bool json = false;
};

// A command does the work and returns what to print; output files are written only when everything
// else has succeeded.
using Command = Tool::Command<Invocation>;
using Tool::Outcome;

} // namespace zlcapsule
