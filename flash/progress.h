// The progress record handed to the flashing tool's callback, and the state
// of the last update or validation call that governs the flash requests: its
// flags word and its callback. Both are kept for the process, so a field a
// request does not own keeps the value an earlier request left.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zl/zlio.h"

static_assert(offsetof(ProgressRecord, dataBuffer) == 0, "physical address of the flash data buffer");
static_assert(offsetof(ProgressRecord, offset) == 4, "flash offset of the request");
static_assert(offsetof(ProgressRecord, length) == 8, "length of the request");
static_assert(offsetof(ProgressRecord, checksum) == 12, "checksum of the written data");
static_assert(offsetof(ProgressRecord, code) == 16, "request code of the last request");

// Stores the flags word and the callback of an update or validation call;
// they stay until the next such call.
void StoreRunState(uint32_t flags, uintptr_t callback);
uint32_t RunFlags();
uintptr_t RunCallback();
// A validation run uploads and counts but never erases, writes or notifies.
bool IsValidationRun();

// The process's one progress record.
ProgressRecord &Progress();

// Hands a copy of the progress record to the stored callback through the
// driver's SEG32_CALLBACK; nothing is called when the callback is 0.
void NotifyProgress();

// Bitwise NOT of the wrapping sum of the first length/4 little-endian 32-bit
// words of data.
uint32_t WriteChecksum(const uint8_t *data, uint32_t length);
// CopyBytes and then WriteChecksum of the copy, in one pass over the bytes
// where the ranges lie apart and the length is a multiple of 64.
uint32_t CopyWithChecksum(uint8_t *destination, const uint8_t *source, uint32_t length);
