// The files zlcapsule reads and writes: ROM images, capsules and keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/firmware/CapsuleSignature.h"

namespace CapsuleFiles {

// The whole file; ToolError naming the path when it cannot be read.
std::vector<uint8_t> read(const std::string &path);
std::string readText(const std::string &path);

// Writes the file through a temporary beside it and a rename, so that a failed run leaves the old
// file (or none) in place, and no temporary.
void write(const std::string &path, const std::vector<uint8_t> &bytes);
void writeText(const std::string &path, const std::string &text);
// The temporary that write and writeText fill before renaming it to the path.
std::string temporaryOf(const std::string &path);
// A private key: readable by its owner only, and never over an existing file.
void writeSecret(const std::string &path, const std::string &text);

// A capsule around a 16 MiB ROM image: the capsule header, the ROM offset and a zeroed signature
// block. ToolError when the ROM image is not 16 MiB.
std::vector<uint8_t> wrapRom(const std::vector<uint8_t> &rom);
// ToolError unless the bytes are a capsule of this board's kind (size, GUID, sizes, ROM offset).
void checkCapsuleHeader(const std::vector<uint8_t> &capsule, const std::string &path);

sim::CapsuleSigningKey readSigningKey(const std::string &path);

} // namespace CapsuleFiles
