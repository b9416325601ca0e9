#include "flash/validation.h"

#include "flash/kept_capsule.h"
#include "flash/messages.h"
#include "flash/progress.h"
#include "flash/records.h"
#include "flash/transport.h"
#include "flash/update.h"
#include "framework/trace.h"

const uint8_t CAPSULE_GUID[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                  0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};

const FlashRegion FLASH_REGIONS[FLASH_REGION_COUNT] = {
    {0x000000, 0x500000, "ME"},
    {0x500000, 0x030000, "NVRAM"},
    {0x530000, 0x030000, "NVRAM_BACKUP"},
    {0x560000, 0x010000, "FV_BACKUP"},
    {0x570000, 0x010000, "FV_EVENT_LOG"},
    {0x580000, 0x010000, "IGD"},
    {0x590000, 0x110000, "FV_DATA"},
    {0x6A0000, 0x040000, "FV_US_MAIN"},
    {0x6E0000, 0x5E0000, "FV_MAIN"},
    {0xCC0000, 0x010000, "FV_US_MR_ROM"},
    {0xCD0000, 0x0C0000, "FV_BB_AFTER_MEMORY_WRAPPER"},
    {0xD90000, 0x080000, "FV_FSP_S"},
    {0xE10000, 0x0E0000, "FV_FSP_M"},
    {0xEF0000, 0x010000, "FV_FSP_T"},
    {0xF00000, 0x100000, "FV_BB"},
};

const char VERSION_SIGNATURE[VERSION_SIGNATURE_SIZE + 1] = "$BOOTEFI$";
const uint8_t VERSION_MARKER_GUID[VERSION_MARKER_SIZE] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                                          0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};

// Built-in copies rather than the exported texts: the tool may write the
// exports, but the identity the library checks against is its own.
const char BOARD_MODEL_ID[] = "MXR-STUDIO-K580-ULTRA-NET";
const char BOARD_CUSTOMER[] = "ZELK";
const char BOARD_PROJECT_CODE[PROJECT_CODE_SIZE + 1] = "K7731";

static_assert(sizeof BOARD_MODEL_ID <= sizeof(FirmwareVersionBlock::model), "model fits its field");
static_assert(sizeof BOARD_CUSTOMER <= sizeof(FirmwareVersionBlock::customer), "customer fits its field");
static_assert(CAPSULE_ROM_OFFSET_LIMIT == CAPSULE_HEADER_SIZE,
              "the ROM image fills the capsule after its header");

namespace {

// The regions the partial-update volume check wants intact, in its order.
// "FV_BB_AFTER_MEMORY" names no region of the table (only
// "FV_BB_AFTER_MEMORY_WRAPPER" is one) and so always passes.
const char *const CHECKED_VOLUMES[] = {"NVRAM", "FV_US_MAIN", "FV_MAIN", "FV_BB", "FV_BB_AFTER_MEMORY"};

bool TextsEqual(const char *a, const char *b)
{
    for (;; a++, b++) {
        if (*a != *b)
            return false;
        if (*a == '\0')
            return true;
    }
}

// The installed firmware as the flash window shows it; null outside a flash
// context.
const uint8_t *InstalledFlash()
{
    return CurrentFlashContext().window;
}

// Whether a region of the table lies wholly inside the 16 MiB window, so that
// reading it through the mapping stays inside the mapping.
bool RegionInWindow(const FlashRegion &region)
{
    return region.offset <= FLASH_WINDOW_SIZE && region.size <= FLASH_WINDOW_SIZE - region.offset;
}

} // namespace

int32_t LookupRegion(const char *name)
{
    if (name == nullptr)
        return REGION_NOT_FOUND;
    for (uint32_t i = 0; i < FLASH_REGION_COUNT; i++) {
        if (TextsEqual(FLASH_REGIONS[i].name, name))
            return static_cast<int32_t>(i);
    }
    return REGION_NOT_FOUND;
}

const FlashRegion *FindRegion(const char *name)
{
    int32_t index = LookupRegion(name);
    return index == REGION_NOT_FOUND ? nullptr : &FLASH_REGIONS[index];
}

namespace {

// The capsule's kind and size, as the header gives them. The library changes
// the 16 MiB ROM image in place, so the image must end inside the capsule: a
// ROM offset above the header's 4 KiB would put its end past the capsule's
// 0x1001000 bytes.
uint32_t CheckCapsuleHeader(const uint8_t *capsule)
{
    if (capsule == nullptr ||
        CompareBytes(capsule + CAPSULE_GUID_OFFSET, CAPSULE_GUID, sizeof CAPSULE_GUID) != 0 ||
        ReadLe32(capsule + CAPSULE_HEADER_SIZE_OFFSET) != CAPSULE_HEADER_SIZE ||
        ReadLe16(capsule + CAPSULE_ROM_OFFSET_OFFSET) > CAPSULE_ROM_OFFSET_LIMIT) {
        SetMessage(MESSAGE_NOT_CAPSULE);
        return FLASH_ERR_NOT_CAPSULE;
    }
    if (ReadLe32(capsule + CAPSULE_IMAGE_SIZE_OFFSET) != CAPSULE_IMAGE_SIZE) {
        SetMessage(MESSAGE_LOAD_FAILED);
        return FLASH_ERR_UPLOAD;
    }
    return FLASH_OK;
}

} // namespace

uint32_t CheckCapsule(uint8_t *&image)
{
    if (!SecureFlashOffered())
        return FLASH_ERR_VERIFY;

    uint32_t result = CheckCapsuleHeader(image);
    if (result != FLASH_OK)
        return result;

    const uint32_t flags = RunFlags();
    const bool validation = IsValidationRun();
    // The bytes the rest of the run works on: in a validation run the
    // library's own copy, which is what it uploads; in an update that writes
    // the flash, that same copy once the caller's capsule has been found
    // equal to it. Only a capsule caller's update, which writes nothing,
    // goes on with the caller's buffer.
    uint8_t *checked = image;
    if (validation) {
        ForgetKeptCapsule();
        KeepCapsule(image);
        checked = KeptCapsule();
        // The header again, on the copy: the caller's buffer may have changed
        // while it was copied.
        result = CheckCapsuleHeader(checked);
        if (result != FLASH_OK)
            return result;
        if (!UploadCapsule(checked, CAPSULE_IMAGE_SIZE)) {
            SetMessage(MESSAGE_LOAD_FAILED);
            return FLASH_ERR_UPLOAD;
        }
    } else if (IsDirectCaller(ZLFX_caller_id, flags)) {
        if (!MatchesKeptCapsule(image, InstalledFlash())) {
            SetMessage(MESSAGE_VERIFY_FAILED);
            return FLASH_ERR_VERIFY;
        }
        checked = KeptCapsule();
    }

    // Which verification the caller's class gets: a validation run asks the
    // BIOS only for a direct caller; an update run asks for every caller,
    // with kind 4 for the caller that flashes through kind 4.
    const CallerPlan plan = PlanForCaller(ZLFX_caller_id, flags);
    bool verify;
    uint8_t kind;
    if (validation) {
        verify = plan.validationVerifies;
        kind = plan.validationVerifyKind;
    } else {
        verify = true;
        kind = plan.updateVerifyKind;
    }
    if (verify) {
        const uint32_t verifyFlags = kind == VERIFY_KIND_DIRECT ? flags | FLAG_DIRECT_FLASH : flags;
        if (!VerifyCapsule(verifyFlags, CAPSULE_IMAGE_SIZE)) {
            SetMessage(MESSAGE_VERIFY_FAILED);
            return FLASH_ERR_VERIFY;
        }
    }
    if (validation)
        MarkKeptCapsuleUploaded();

    image = checked + ReadLe16(checked + CAPSULE_ROM_OFFSET_OFFSET);
    return FLASH_OK;
}

uint32_t FindVersionBlock(const uint8_t *region, uint32_t size)
{
    if (region == nullptr || size < VERSION_MARKER_SIZE)
        return VERSION_BLOCK_NOT_FOUND;

    // The marker is the name of the file that holds the block; files start
    // 8-byte aligned, and the search from the top finds the last one.
    // The name's first word rules out nearly every position before the
    // whole name is compared: the block lies far below the region's top.
    const uint32_t first = ReadLe32(VERSION_MARKER_GUID);
    uint32_t p = (size & ~7u) - VERSION_MARKER_SIZE;
    for (;;) {
        if (ReadLe32(region + p) == first &&
            CompareBytes(region + p, VERSION_MARKER_GUID, VERSION_MARKER_SIZE) == 0)
            break;
        if (p < 8)
            return VERSION_BLOCK_NOT_FOUND;
        p -= 8;
    }
    // At the region's first byte the marker would be the volume's own
    // header, not a file name.
    if (p == 0)
        return VERSION_BLOCK_NOT_FOUND;

    for (uint32_t j = p; j + VERSION_SIGNATURE_SIZE < size; j++) {
        if (region[j] == static_cast<uint8_t>(VERSION_SIGNATURE[0]) &&
            CompareBytes(region + j, VERSION_SIGNATURE, VERSION_SIGNATURE_SIZE) == 0) {
            if (size - j < FIRMWARE_VERSION_BLOCK_SIZE)
                return VERSION_BLOCK_NOT_FOUND;
            return j;
        }
    }
    return VERSION_BLOCK_NOT_FOUND;
}

uint32_t ReadVersionBlock(FirmwareVersionBlock &block)
{
    return ReadImageVersionBlock(InstalledFlash(), block);
}

// The flash window and a ROM image alike are 16 MiB pictures of the flash.
uint32_t ReadImageVersionBlock(const uint8_t *image, FirmwareVersionBlock &block)
{
    const FlashRegion *bb = FindRegion("FV_BB");
    if (bb == nullptr || image == nullptr || !RegionInWindow(*bb))
        return FLASH_ERR_NO_VERSION_BLOCK;
    uint32_t at = FindVersionBlock(image + bb->offset, bb->size);
    if (at == VERSION_BLOCK_NOT_FOUND)
        return FLASH_ERR_NO_VERSION_BLOCK;
    CopyBytes(&block, image + bb->offset + at, FIRMWARE_VERSION_BLOCK_SIZE);
    return FLASH_OK;
}

bool InterruptedUpdateMarked()
{
    return ReadCmos(CMOS_UPDATE_STATE) == CMOS_UPDATE_IN_PROGRESS;
}

bool VolumesValid()
{
    const uint8_t *flash = InstalledFlash();
    for (const char *name : CHECKED_VOLUMES) {
        const FlashRegion *region = FindRegion(name);
        if (region == nullptr)
            continue;
        if (flash == nullptr || !RegionInWindow(*region) || region->size < FV_SIGNATURE_OFFSET + 4)
            return false;
        if (ReadLe32(flash + region->offset + FV_SIGNATURE_OFFSET) != FV_SIGNATURE)
            return false;
    }
    return true;
}

uint32_t CheckInstalledFirmware(const uint8_t *image)
{
    FirmwareVersionBlock block;
    // An update interrupted while FV_BB was rewritten leaves the board
    // without a version block; the library's own marker says the board is
    // in the middle of an update, and running the same capsule again must
    // complete it. The identity checks then judge the capsule's version
    // block against the library's built-in identity, and no installed
    // firmware is left to forbid the update.
    bool installed = ReadVersionBlock(block) == FLASH_OK;
    if (!installed && (!InterruptedUpdateMarked() || ReadImageVersionBlock(image, block) != FLASH_OK))
        return FLASH_ERR_NO_VERSION_BLOCK;

    const uint32_t flags = RunFlags();
    const bool checkBoard = (flags & FLAG_SKIP_BOARD_CHECK) == 0;
    if (checkBoard) {
        if (CompareBytes(block.projectCode, BOARD_PROJECT_CODE, PROJECT_CODE_SIZE) != 0)
            return FLASH_ERR_PROJECT_CODE;
        // The texts are compared with their NUL: an installed model that
        // goes on past the built-in one is another board.
        if (CompareBytes(block.model, BOARD_MODEL_ID, sizeof BOARD_MODEL_ID) != 0)
            return FLASH_ERR_MODEL;
        if (CompareBytes(block.customer, BOARD_CUSTOMER, sizeof BOARD_CUSTOMER) != 0)
            return FLASH_ERR_CUSTOMER;
        if ((flags & FLAG_PARTIAL) != 0 && (flags & FLAG_SKIP_VOLUME_CHECK) == 0 && !VolumesValid())
            return FLASH_ERR_VOLUME_INVALID;
    }

    SetMessage(MESSAGE_OUTDATED);
    if (checkBoard && installed && block.refuseUpdate != 0)
        return FLASH_ERR_OUTDATED;
    return FLASH_OK;
}
