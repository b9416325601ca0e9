// What the command line asks for, with every number already checked, so that
// errors in it are reported before the board boots or the plug-in loads.
#pragma once

#include "tools/zlhub/Command.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zlhub {

struct Options {
    std::optional<std::string> boardPath;  // null: the simulator's embedded default board
    std::optional<std::string> pluginPath; // null: the plug-in beside the executable
    std::optional<std::string> recordPath; // the recording to write, or null
    bool json = false;
    bool child = false; // Windows: this process is the debuggee started by the tool itself

    // The commands of the run, at least one, in order. Several joined by "+" run in one process, on
    // one board and one loaded plug-in.
    std::vector<std::unique_ptr<Command>> steps;

    bool hasCommand(std::string_view name) const
    {
        for (const std::unique_ptr<Command> &step : steps)
            if (step->name() == name)
                return true;
        return false;
    }
};

} // namespace zlhub
