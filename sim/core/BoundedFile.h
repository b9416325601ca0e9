// Files read whole (a board profile, a flash image, and the tools' capsules, ROM images and keys) are
// read only up to the largest size their format allows. A device, a FIFO or a socket has no end to
// read to, and a file that grows while it is read would grow the buffer with it, so both are refused
// instead of read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sim {

// A board profile is JSON of a few hundred KiB; the bound leaves room for boards with large
// variable stores and traces while stopping a runaway file long before memory does.
constexpr uint64_t kProfileFileLimit = uint64_t(64) << 20;

// The whole file, at most `limit` bytes. FileError naming the file when it cannot be opened, is not
// a regular file (a directory, a device, a FIFO, a socket), or holds more than `limit` bytes, whether
// it did when opened or grew past the limit while read; `what` names the kind of file in that
// message ("a board profile").
std::vector<uint8_t> readBoundedFile(const std::filesystem::path &path, uint64_t limit,
                                     const std::string &what);

// What a file of this type is, for a message refusing it: "it is a directory", "it is a FIFO".
std::string fileTypeText(std::filesystem::file_type type);

#if defined(_WIN32)
// Whether Windows takes `path` for a device: a reserved name ("NUL", "CON", "COM1", in any folder
// and, on most versions, with any extension) or a \\.\ device path, whose full path is the device's.
bool namesDevice(const std::filesystem::path &path);
#endif

// "16 MiB" for whole MiB and KiB, otherwise "0x1001000 bytes".
std::string sizeText(uint64_t bytes);

} // namespace sim
