// The capsule a validation run hands to the BIOS, kept by the library for
// the update that follows. The upload reads the library's own copy rather
// than the caller's buffer, and an update writes only that copy, after
// checking byte for byte that the caller passed the same capsule: a buffer
// changed after its check, or another capsule passed to the update, cannot
// get bytes into the flash that the BIOS did not verify.
#pragma once

#include <stdint.h>

// Copies the caller's whole capsule (CAPSULE_IMAGE_SIZE bytes) into the kept
// buffer, the library's own for the process. The copy counts as uploaded
// only once MarkKeptCapsuleUploaded says so.
void KeepCapsule(const uint8_t *capsule);
// The kept capsule has been uploaded and the BIOS took it.
void MarkKeptCapsuleUploaded();
// No capsule is kept for an update any more.
void ForgetKeptCapsule();

// The kept copy (null before the first KeepCapsule).
uint8_t *KeptCapsule();
// Whether an uploaded capsule is kept and capsule holds the same bytes.
// With the installed flash (the window of the open flash context), the same
// pass also finds which of the regions an update compares as a whole before
// anything is written to them (FV_BB to FV_MAIN) the kept ROM image already
// holds as installed, while their bytes are in the cache anyway.
bool MatchesKeptCapsule(const uint8_t *capsule, const uint8_t *installed = nullptr);

// What the last MatchesKeptCapsule found of a region of the table: not
// compared, or whether the kept image equals the installed flash there.
enum class RegionVerdict { Unknown, Equal, Different };
RegionVerdict KeptRegionVerdict(uint32_t regionIndex);
// Verdicts hold for the update run that made them only.
void ForgetRegionVerdicts();
