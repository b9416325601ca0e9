// What zlcapsule makes of its files (read and written through tools/common/Files.h): the capsule
// around a ROM image, the header check, and the keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/firmware/CapsuleSignature.h"

namespace zlcapsule {

namespace CapsuleFiles {

// A private key: readable by its owner only, and never over an existing file.
void writeSecret(const std::string &path, const std::string &text);

// A capsule around a 16 MiB ROM image: the capsule header, the ROM offset and a zeroed signature
// block. ToolError when the ROM image is not 16 MiB.
std::vector<uint8_t> wrapRom(const std::vector<uint8_t> &rom);
// ToolError unless the bytes are a capsule of this board's kind (size, GUID, sizes, ROM offset).
void checkCapsuleHeader(const std::vector<uint8_t> &capsule, const std::string &path);

sim::CapsuleSigningKey readSigningKey(const std::string &path);

} // namespace CapsuleFiles

} // namespace zlcapsule
