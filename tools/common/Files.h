// The files the tools read and write whole: capsules, ROM and backup images, keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Files {

// The whole file; ToolError naming the path when it cannot be read (a directory included).
std::vector<uint8_t> read(const std::string &path);
std::string readText(const std::string &path);

// Writes the file through a temporary beside it (temporaryOf) and a rename, so that a failed run
// leaves the old file (or none) in place, and no temporary.
void write(const std::string &path, const uint8_t *data, std::size_t size);
void write(const std::string &path, const std::vector<uint8_t> &bytes);
void writeText(const std::string &path, const std::string &text);
std::string temporaryOf(const std::string &path);

} // namespace Files
