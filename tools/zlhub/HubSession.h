// One run of the host: boot the board, load the plug-in, collect its items,
// run the commands in order, and save the board only after all succeeded.
#pragma once

#include "tools/zlhub/Options.h"
#include "tools/zlhub/Report.h"

#include <string>

namespace zlhub {

class HubSession {
  public:
    // Where the `trace` command's texts come from.
    enum class TraceSource {
        Board,    // the board captured every trace (Linux: the plug-in's kernel32 is the simulator's)
        Debugger, // the debugging parent prints them (Windows); the session prints nothing
    };

    // Returns the command's output, to be printed once everything succeeded;
    // throws ToolError on any failure, before the board is saved.
    static std::string run(const Options &options, const Report &report, TraceSource traceSource);
};

} // namespace zlhub
