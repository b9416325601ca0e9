// What the command line asks for, with every number already checked, so that
// errors in it are reported before the board boots or the plug-in loads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zlhub {

enum class Command { List, Describe, Get, Set, Trace, Sensors, HoldMutex };

// One command of a run. Several commands joined by "+" run in one process, on
// one board and one loaded plug-in, so that items whose state lives in the
// plug-in (a selection, staged values) see the commands before them.
// A sub-value of --sub: its key, and the value as typed (an index or a quantity), checked against
// the sub-value's range once the item told it.
struct SubValueText {
    uint32_t key;
    std::string value;
};

struct Step {
    Command command = Command::List;
    std::string item; // describe, get, set: an id or an exact name
    // set: the value as typed (an index or a quantity), turned into what the item takes once the
    // plug-in is loaded and the item's range known; empty when --sub stands for it (the value 0).
    std::string value;
    bool raw = false;       // set: a plain value is the raw index, passed unchecked
    uint32_t operation = 3; // set: store as persistent setting and apply now
    // get, set: the data area handed to the item (its size is the dataSize), if any.
    std::optional<std::vector<uint8_t>> dataArea;
    // set: the sub-values of a structured item, which make up its data area.
    std::vector<SubValueText> subValues;
    // sensors: with --watch, a fresh round every `watchSeconds` until interrupted (or `rounds` ran).
    std::optional<double> watchSeconds;
    std::optional<uint32_t> rounds;
    // set: the list of 32-bit entries of a fan source item, which with its terminator makes up the
    // data area.
    std::optional<std::vector<uint32_t>> entries;
    // get: the value the record carries in (the fan index of "VEXFAN Multi Source Switch").
    uint32_t getValue = 0;
    // hold-mutex: the hardware tools' mutex (its full name) and how many milliseconds to hold it.
    std::string mutexName;
    uint32_t holdMs = 0;
};

struct Options {
    std::optional<std::string> boardPath;  // null: the simulator's embedded default board
    std::optional<std::string> pluginPath; // null: the plug-in beside the executable
    bool json = false;
    bool child = false; // Windows: this process is the debuggee started by the tool itself

    std::vector<Step> steps; // at least one, in order

    bool hasCommand(Command command) const
    {
        for (const Step &step : steps)
            if (step.command == command)
                return true;
        return false;
    }
};

} // namespace zlhub
