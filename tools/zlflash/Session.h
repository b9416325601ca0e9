// What every command does before its calls: boot the board, load the library, make sure it has the
// functions the command will call, and set the caller identifier; and what it does after them.
#pragma once

#include "tools/zlflash/Command.h"
#include "tools/zlflash/FlashLibrary.h"
#include "tools/zlflash/Progress.h"
#include "tools/zlflash/Report.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace zlflash {

namespace Session {

// Boots the board, starts the recording --record asks for, and loads the library; ToolError (before any call)
// when the board's profile or flash image is read-only (the save after the calls would be refused), or when
// the library lacks one of `functions` or the data the calls use. Sets ZLFX_caller_id when functions are to
// be called.
FlashLibrary open(const Invocation &invocation, std::initializer_list<const char *> functions);

// The capsule file in a buffer the library may change and read: the whole file, followed by zeros up
// to the furthest byte the library can reach from a capsule header (its 16-bit ROM image offset
// plus the 16 MiB image), so that a malformed header is judged by the library's own checks and never
// read past. ToolError, before the board boots, when the file cannot be read, is larger than that,
// is too short for the capsule header, or is not as long as its header's CapsuleImageSize says.
std::vector<uint8_t> capsuleBuffer(const std::string &path);
// The file's bytes when they are long enough for the capsule header and as long as it says;
// ToolError naming the path otherwise.
std::vector<uint8_t> checkedCapsule(std::vector<uint8_t> bytes, const std::string &path);

// A validation or update call with the calling order's arguments, and its report entry.
Report::Call callImage(const FlashLibrary &library, const char *function, std::vector<uint8_t> &image,
                       uintptr_t callback, uint32_t flags);

// The erase and write requests since the log was cleared, and the skipped blocks `progress` saw.
Report::FlashWork work(const Progress *progress);

// Saves the board and gives the report of a command's calls, with the refusal line when the last
// call failed; when the save fails, the report still, with exit code kExitNotSaved and the save's
// failure for stderr.
Outcome finish(const Invocation &invocation, const FlashLibrary &library, const char *command,
               const std::vector<Report::Call> &calls, const Report::FlashWork *work, Report::Json extraJson,
               const std::string &extraText);

// Ends the recording open() started, if any, once the command ran: with `keep` it is put at its
// path (ToolError when it cannot), else (a mistake stopped the command) the path stays as it was.
void endRecording(bool keep);

// Whether stderr is a terminal, where the progress bar is drawn.
bool stderrIsTerminal();

} // namespace Session

} // namespace zlflash
