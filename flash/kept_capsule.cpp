#include "flash/kept_capsule.h"

#include "flash/records.h"
#include "flash/validation.h"
#include "framework/trace.h"

namespace {

// One buffer for the process, in the library's own zero-initialised data:
// it is never handed to the BIOS (the upload copies from it into the
// secure-flash chunk buffer), so it needs no physical allocation, and a
// flashing tool checks and updates one capsule after another.
uint8_t g_keptBytes[CAPSULE_IMAGE_SIZE];
bool g_kept;
bool g_uploaded;

RegionVerdict g_verdicts[FLASH_REGION_COUNT];

// The regions whose installed and image bytes stay as they are from the
// capsule check until the update compares them: nothing the sequence does
// before touches them in the image or in the flash.
const char *const COMPARED_WHOLE[] = {
    "FV_BB",   "FV_FSP_S",     "FV_FSP_M", "FV_FSP_T", "FV_BB_AFTER_MEMORY_WRAPPER",
    "FV_DATA", "FV_US_MR_ROM", "FV_MAIN"};

bool ComparedWhole(uint32_t index)
{
    for (const char *name : COMPARED_WHOLE) {
        if (LookupRegion(name) == static_cast<int32_t>(index))
            return true;
    }
    return false;
}

// The pieces the caller's capsule is compared in: small enough that the kept
// bytes are still in the cache for their comparison with the flash.
constexpr uint32_t PIECE = 0x1000;

bool PiecesEqual(const uint8_t *a, const uint8_t *b, uint32_t length)
{
    for (uint32_t done = 0; done < length; done += PIECE) {
        uint32_t n = length - done < PIECE ? length - done : PIECE;
        if (CompareBytes(a + done, b + done, n) != 0)
            return false;
    }
    return true;
}

} // namespace

void KeepCapsule(const uint8_t *capsule)
{
    g_uploaded = false;
    CopyBytes(g_keptBytes, capsule, CAPSULE_IMAGE_SIZE);
    g_kept = true;
}

void MarkKeptCapsuleUploaded()
{
    g_uploaded = g_kept;
}

void ForgetKeptCapsule()
{
    g_uploaded = false;
}

uint8_t *KeptCapsule()
{
    return g_kept ? g_keptBytes : nullptr;
}

bool MatchesKeptCapsule(const uint8_t *capsule, const uint8_t *installed)
{
    ForgetRegionVerdicts();
    if (!g_uploaded || capsule == nullptr)
        return false;
    const uint8_t *kept = g_keptBytes;
    // The kept capsule's header passed the check: its ROM image lies inside
    // it, and the regions tile the image.
    const uint32_t rom = ReadLe16(kept + CAPSULE_ROM_OFFSET_OFFSET);
    if (!PiecesEqual(capsule, kept, rom))
        return false;
    for (uint32_t r = 0; r < FLASH_REGION_COUNT; r++) {
        const FlashRegion &region = FLASH_REGIONS[r];
        const bool judge = installed != nullptr && ComparedWhole(r);
        RegionVerdict verdict = judge ? RegionVerdict::Equal : RegionVerdict::Unknown;
        for (uint32_t done = 0; done < region.size; done += PIECE) {
            const uint32_t at = region.offset + done;
            const uint32_t n = region.size - done < PIECE ? region.size - done : PIECE;
            if (CompareBytes(capsule + rom + at, kept + rom + at, n) != 0) {
                ForgetRegionVerdicts();
                return false;
            }
            if (verdict == RegionVerdict::Equal && CompareBytes(kept + rom + at, installed + at, n) != 0)
                verdict = RegionVerdict::Different;
        }
        g_verdicts[r] = verdict;
    }
    const uint32_t end = rom + FLASH_SIZE;
    if (!PiecesEqual(capsule + end, kept + end, CAPSULE_IMAGE_SIZE - end)) {
        ForgetRegionVerdicts();
        return false;
    }
    return true;
}

RegionVerdict KeptRegionVerdict(uint32_t regionIndex)
{
    return regionIndex < FLASH_REGION_COUNT ? g_verdicts[regionIndex] : RegionVerdict::Unknown;
}

void ForgetRegionVerdicts()
{
    for (RegionVerdict &v : g_verdicts)
        v = RegionVerdict::Unknown;
}
