// The board's files (its profile, its flash image) are replaced in one step: written to a temporary
// beside the file, then renamed over it, so that a board booted meanwhile never reads half a file
// and a write that fails leaves the old file, and no temporary, behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace sim {

// BoardError("cannot write WHAT PATH: reason") when the file cannot be written or replaced.
void replaceFile(const std::filesystem::path &path, std::span<const uint8_t> bytes, const std::string &what);

} // namespace sim
