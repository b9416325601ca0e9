// The files the simulator and the tools replace (the board's profile and flash image, the tools'
// outputs) are replaced in one step: written to a temporary of a name of its own beside the file,
// flushed to the disk, then renamed over it, so that a board booted meanwhile never reads half a
// file, a write that fails leaves the old file, and no temporary, behind, and a temporary left by a
// killed run is never taken for the next run's (nor is a file of the user's that happens to be
// named like one). The new file keeps the old one's mode bits; a file its owner made read-only is
// never replaced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace sim {

// FileError("PATH: is read-only ...") when `path` exists and its owner may not write it (or, where
// the platform says so, this process may not): the file the user protected is left as it is. `what`
// names it in the message ("profile"). A missing file can be made.
void checkReplaceable(const std::filesystem::path &path, const std::string &what);

// Replaces (or makes) `path` with `bytes`. FileError naming the file when it is read-only
// (checkReplaceable, again just before the rename) or cannot be written or replaced.
void replaceFile(const std::filesystem::path &path, std::span<const uint8_t> bytes, const std::string &what);

// Removes the temporaries that replaces of `path` (once its links are followed) left behind when
// their process was killed before the rename: the regular files PATH.XXXXXXXX.tmp beside it, X a
// lowercase hexadecimal digit. Only for a caller that holds the lock every writer of `path` takes,
// so that no live replace loses its temporary. Answers how many it removed; one that cannot be
// removed is left (the next replace still makes a name of its own).
int removeStaleTemporaries(const std::filesystem::path &path);

} // namespace sim
