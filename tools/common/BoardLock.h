// One tool at a time on a board profile. Every tool that takes --board loads the profile and its
// flash image, runs, and saves both back; two tools doing so at once on one board would each save
// the board as they loaded it, and the later save would drop the earlier one's changes. So a tool
// holds the board's lock from before it loads the board until after it saved it.
//
// The lock is a lock file beside the profile, named from its stem as its flash image is:
// PROFILE.lock (my-board.lock for my-board.json), found beside the file the profile's links lead
// to, so that every path to one profile takes one lock. The profile and its image are replaced by
// rename and so are no stable file to lock. The lock is flock's on Linux, where the tool removes
// the lock file as it lets the lock go (a tool that then gets the lock of the removed file sees the
// name gone or naming a newer one and locks that), and LockFileEx's on Windows, where the lock
// file stays. The system lets the lock go when the process ends, however it ends, so a killed tool
// leaves no lock held (on Linux an empty lock file, which the next tool takes and removes).
//
// A tool that finds the board locked says so once on stderr and waits, at most kDefaultWaitSeconds
// (or what the environment variable ZL_BOARD_WAIT gives, in seconds), then fails with ToolError,
// having read and changed nothing.
//
// Holding the lock, the tool also removes what replaces of the board's files left behind when a
// run was killed in the middle of a save: the temporaries of the profile and of its own flash image
// PROFILE.flash.bin (sim/core/AtomicFile.h). No live replace of them can be running then.
#pragma once

#include <memory>
#include <string>

namespace BoardLock {

inline constexpr double kDefaultWaitSeconds = 10;
inline constexpr const char *kWaitVariable = "ZL_BOARD_WAIT";
inline constexpr const char *kSuffix = ".lock";

class Hold {
  public:
    virtual ~Hold() = default;
};

// Takes the lock of the board whose profile is `profilePath`, waiting as above; `tool` names the
// program in the waiting line. Null when there is nothing to lock: no such profile (the board's
// boot reports it), or a folder in which no lock file can be made because this user may not write
// it or it is on a read-only file system (no save could replace the profile there either).
// ToolError when the wait ran out, when ZL_BOARD_WAIT is not a number of seconds, or when the lock
// file cannot be opened or locked for another reason.
std::unique_ptr<Hold> take(const std::string &profilePath, const char *tool);

// The lock file of the board whose profile is `profilePath`.
std::string lockFile(const std::string &profilePath);

} // namespace BoardLock
