// One run of the host: boot the board, load the plug-in, collect its items,
// check the commands, run them in order, and save the board only after all succeeded.
#pragma once

#include "tools/common/Command.h"
#include "tools/zlhub/Options.h"
#include "tools/zlhub/Report.h"

#include <string>

namespace zlhub {

class HubSession {
  public:
    // Plans every command against the loaded items (ToolError for a mistake, before any runs), then
    // runs them in order. The outcome holds the output; when a command was refused (an item answered
    // a get or set with anything but success), the run stops there and the outcome is a refusal
    // (exit code 2) with the output so far. The board is saved only when every command succeeded; a
    // save that fails then gives the output with exit code kExitNotSaved and the save's failure for
    // stderr. The installed driver library's board (--system) is neither booted nor saved.
    static constexpr int kExitNotSaved = 4;
    static Tool::Outcome run(Options &options, const Report &report, TraceSource traceSource);
};

} // namespace zlhub
