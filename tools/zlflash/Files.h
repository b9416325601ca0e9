// The files zlflash reads and writes: capsules and backup images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Files {

// The whole file; ToolError naming the path when it cannot be read.
std::vector<uint8_t> read(const std::string &path);

// Writes the file through a temporary beside it and a rename, so that a failed run leaves the old
// file (or none) in place.
void write(const std::string &path, const uint8_t *data, std::size_t size);

} // namespace Files
