// --replay RECORDING: the command runs as usual, recorded as --record would, and its driver calls
// are then compared with the recording's (a BIOS update's SMIs, mappings and progress callbacks),
// normalised as zlhub replay does: identical, the command's own exit code and the number of calls
// compared; the first difference, exit 3 with the call, both values and the calls before it.
#pragma once

#include <string>

namespace zlflash {

namespace Replay {

// The exit code of a run whose calls differ from the recording's.
constexpr int kExitDiffers = 3;

// Reads the recording before the run; ToolError for a file that is not a whole recording.
void expect(const std::string &path);
// Whether a recording is expected, and where the run's own recording goes.
bool expected();
const std::string &ownPath();
// After the run (its own recording kept at ownPath()): the text that follows the report on stdout
// and the exit code, which is `exitCode` unless the calls differ.
struct Verdict {
    std::string text;
    int exitCode;
};
Verdict judge(int exitCode);
// Removes the run's own recording.
void discard();

} // namespace Replay

} // namespace zlflash
