// The two descriptors the firmware publishes for its flash services, in the firmware-reserved RAM at
// the addresses the DSDT names KFLH and KNVB (sim/firmware/dsdt.asl). Each names the buffers a flash
// tool places its requests in; the firmware's handlers serve requests at whatever address the
// registers give, so a tool that finds no descriptor and allocates its own buffers is served too.
//
// KFLH, 32 bytes: offset 0 eight reserved bytes (0), then 32-bit physical addresses of
//   8 the flash data buffer (0x20000 bytes)   12 the flash request block (17 bytes)
//   16 the secure-flash query buffer (512)    20 the capsule load request (256)
//   24 the capsule chunk buffer (0x10000)     28 the capsule verify request (256)
// KNVB, 24 bytes: offset 0 eight reserved bytes (0), then
//   8 the variable request (128)   12 the variable parameters (128)
//   16 the variable name buffer (512)   20 the variable data buffer (0x20000)
//
// Layout of the firmware-reserved RAM (0x7FD00000-0x7FEFFFFF) these use; the variable mailbox
// (RAMB) takes the first 64 KiB and the ACPI tables start at 0x7FE00000:
//   0x7FD10000 KFLH descriptor       0x7FD10100 flash request block   0x7FD10200 query buffer
//   0x7FD10400 capsule load request  0x7FD10500 capsule verify request
//   0x7FD20000 KNVB descriptor       0x7FD20100 variable request      0x7FD20180 variable parameters
//   0x7FD20200 variable name buffer
//   0x7FD30000 flash data buffer (to 0x7FD4FFFF)   0x7FD50000 capsule chunk buffer (to 0x7FD5FFFF)
//   0x7FD60000 variable data buffer (to 0x7FD7FFFF)
#pragma once

#include <cstdint>

#include "sim/core/PhysicalMemory.h"

namespace sim {

namespace FlashDescriptors {

// Where the DSDT's KFLH and KNVB point.
inline constexpr uint32_t kKflhAddress = 0x7FD10000;
inline constexpr uint32_t kKnvbAddress = 0x7FD20000;
inline constexpr uint32_t kKflhSize = 32;
inline constexpr uint32_t kKnvbSize = 24;

// Field offsets in the descriptors.
inline constexpr uint32_t kKflhFlashData = 8;
inline constexpr uint32_t kKflhRequestBlock = 12;
inline constexpr uint32_t kKflhQuery = 16;
inline constexpr uint32_t kKflhCapsuleLoad = 20;
inline constexpr uint32_t kKflhCapsuleChunk = 24;
inline constexpr uint32_t kKflhCapsuleVerify = 28;
inline constexpr uint32_t kKnvbVariableRequest = 8;
inline constexpr uint32_t kKnvbVariableParameters = 12;
inline constexpr uint32_t kKnvbNameBuffer = 16;
inline constexpr uint32_t kKnvbDataBuffer = 20;

// The buffers and their sizes.
inline constexpr uint32_t kFlashRequestBlock = 0x7FD10100;
inline constexpr uint32_t kFlashRequestBlockSize = 17;
inline constexpr uint32_t kQueryBuffer = 0x7FD10200;
inline constexpr uint32_t kQueryBufferSize = 512;
inline constexpr uint32_t kCapsuleLoadRequest = 0x7FD10400;
inline constexpr uint32_t kCapsuleLoadRequestSize = 256;
inline constexpr uint32_t kCapsuleVerifyRequest = 0x7FD10500;
inline constexpr uint32_t kCapsuleVerifyRequestSize = 256;
inline constexpr uint32_t kVariableRequest = 0x7FD20100;
inline constexpr uint32_t kVariableRequestSize = 128;
inline constexpr uint32_t kVariableParameters = 0x7FD20180;
inline constexpr uint32_t kVariableParametersSize = 128;
inline constexpr uint32_t kVariableNameBuffer = 0x7FD20200;
inline constexpr uint32_t kVariableNameBufferSize = 512;
inline constexpr uint32_t kFlashDataBuffer = 0x7FD30000;
inline constexpr uint32_t kFlashDataBufferSize = 0x20000;
inline constexpr uint32_t kCapsuleChunkBuffer = 0x7FD50000;
inline constexpr uint32_t kCapsuleChunkBufferSize = 0x10000;
inline constexpr uint32_t kVariableDataBuffer = 0x7FD60000;
inline constexpr uint32_t kVariableDataBufferSize = 0x20000;

struct Buffer {
    const char *name;
    uint32_t address;
    uint32_t size;
};

// Every descriptor and buffer above, for the builder's check that RAM lies behind each of them.
inline constexpr Buffer kBuffers[] = {
    {"KFLH descriptor", kKflhAddress, kKflhSize},
    {"flash request block", kFlashRequestBlock, kFlashRequestBlockSize},
    {"secure-flash query buffer", kQueryBuffer, kQueryBufferSize},
    {"capsule load request", kCapsuleLoadRequest, kCapsuleLoadRequestSize},
    {"capsule verify request", kCapsuleVerifyRequest, kCapsuleVerifyRequestSize},
    {"KNVB descriptor", kKnvbAddress, kKnvbSize},
    {"variable request", kVariableRequest, kVariableRequestSize},
    {"variable parameters", kVariableParameters, kVariableParametersSize},
    {"variable name buffer", kVariableNameBuffer, kVariableNameBufferSize},
    {"flash data buffer", kFlashDataBuffer, kFlashDataBufferSize},
    {"capsule chunk buffer", kCapsuleChunkBuffer, kCapsuleChunkBufferSize},
    {"variable data buffer", kVariableDataBuffer, kVariableDataBufferSize},
};

// Writes both descriptors and clears every buffer, as the firmware leaves them at boot. Returns the
// name of the first descriptor or buffer that has no RAM behind it, or nullptr when all were written.
const char *install(PhysicalMemory &memory);

} // namespace FlashDescriptors

} // namespace sim
