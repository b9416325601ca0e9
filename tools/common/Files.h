// The files the tools read and write whole: capsules, ROM and backup images, keys. Reading and
// replacing are the simulator's (sim/core/BoundedFile.h, sim/core/AtomicFile.h), with ToolError for
// the tools' reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Files {

// The most a file of a kind can hold, and the kind's name for the message refusing a larger one.
struct Limit {
    uint64_t bytes;
    const char *what;
};

// The flash library reads a capsule up to its header's 16-bit ROM image offset plus the 16 MiB
// image; this board's capsules are 0x1001000 bytes.
inline constexpr Limit kCapsule{0xFFFF + 0x1000000, "a capsule"};
// A ROM image is the whole 16 MiB flash.
inline constexpr Limit kRomImage{0x1000000, "a ROM image"};
// A signing key is an S-expression of a few KiB (RSA-3072 with its factors).
inline constexpr Limit kKey{uint64_t(1) << 20, "a key file"};

// The whole file, at most `limit.bytes`; ToolError naming the path when it cannot be read, is not
// a regular file (a directory, a device, a FIFO, a socket) or is larger.
std::vector<uint8_t> read(const std::string &path, Limit limit);
std::string readText(const std::string &path, Limit limit);

// ToolError when `path` exists and is read-only (its owner may not write it): a tool asks before
// work that the refused write would lose.
void checkWritable(const std::string &path);

// What of the board profile `profile` the path `path` names, whether or not either exists yet: "the
// board profile", "the board's flash image" (PROFILE-STEM.flash.bin beside it, where a save puts
// it) or "the board's lock file" (PROFILE.lock); empty for another file. A tool asked to write another file
// there refuses, since the board's save and that file would replace each other.
std::string boardFileNamed(const std::string &path, const std::string &profile);

// Replaces (or makes) the file in one step through a temporary of its own beside it, keeping the
// old file's mode; a failed run leaves the old file (or none) in place, and no temporary. ToolError
// when the file is read-only or cannot be written.
void write(const std::string &path, const uint8_t *data, std::size_t size);
void write(const std::string &path, const std::vector<uint8_t> &bytes);
void writeText(const std::string &path, const std::string &text);

} // namespace Files
