// The checks every update and validation run makes before anything is erased
// or written: on the capsule the tool passed in (kind, size, and the BIOS's
// secure-flash verdict), and on the firmware installed on the board (its
// identity, whether it allows the update, and for a partial update whether
// its main volumes are intact). Also the flash region table, the fixed layout
// of the 16 MiB flash by which the library finds its regions.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Capsule header, as the library reads it: the UEFI capsule header
// (CapsuleGuid, HeaderSize, Flags, CapsuleImageSize) followed by the 16-bit
// offset of the ROM image. The rest of the 4 KiB header is the BIOS's.
constexpr uint32_t CAPSULE_GUID_OFFSET = 0;
constexpr uint32_t CAPSULE_HEADER_SIZE_OFFSET = 16;
constexpr uint32_t CAPSULE_FLAGS_OFFSET = 20;
constexpr uint32_t CAPSULE_IMAGE_SIZE_OFFSET = 24;
constexpr uint32_t CAPSULE_ROM_OFFSET_OFFSET = 28;
constexpr uint32_t CAPSULE_HEADER_SIZE = 0x1000;
// The whole capsule: the 4 KiB header and the 16 MiB ROM image.
constexpr uint32_t CAPSULE_IMAGE_SIZE = 0x1001000;
// The highest ROM image offset that keeps the 16 MiB image inside the
// capsule; the library changes that image in place.
constexpr uint32_t CAPSULE_ROM_OFFSET_LIMIT = CAPSULE_IMAGE_SIZE - 0x1000000;

// 4A3CA68B-7723-48FB-803D-578CC1FEC44D, in its byte order in the capsule.
extern const uint8_t CAPSULE_GUID[16];

// The flash region table: fifteen regions tiling the flash from 0 to
// 0x1000000, in this order. Names are matched exactly, in table order.
struct FlashRegion {
    uint32_t offset;
    uint32_t size;
    const char *name;
};

constexpr uint32_t FLASH_REGION_COUNT = 15;
extern const FlashRegion FLASH_REGIONS[FLASH_REGION_COUNT];

constexpr int32_t REGION_NOT_FOUND = -1;
// Index of the first region whose name equals name (terminating NUL
// included), or REGION_NOT_FOUND.
int32_t LookupRegion(const char *name);
// The same lookup, giving the table entry itself or null.
const FlashRegion *FindRegion(const char *name);

// A firmware volume header: the library reads only its signature, its header
// length and its extended-header offset, and of the extended header its size.
constexpr uint32_t FV_SIGNATURE_OFFSET = 40;
constexpr uint32_t FV_SIGNATURE = 0x4856465F; // "_FVH"
constexpr uint32_t FV_HEADER_LENGTH_OFFSET = 48;
constexpr uint32_t FV_EXT_HEADER_OFFSET_OFFSET = 52;
constexpr uint32_t FV_EXT_HEADER_SIZE_OFFSET = 16;

// The firmware's version block: 157 bytes from the text "$BOOTEFI$" inside
// FV_BB, after the marker GUID.
constexpr uint32_t FIRMWARE_VERSION_BLOCK_SIZE = 157;
constexpr uint32_t VERSION_SIGNATURE_SIZE = 9;
constexpr uint32_t VERSION_MARKER_SIZE = 16;
constexpr uint32_t PROJECT_CODE_SIZE = 5;

#pragma pack(push, 1)
struct FirmwareVersionBlock {
    char signature[VERSION_SIGNATURE_SIZE]; // "$BOOTEFI$"
    uint8_t reserved1[2];
    uint8_t refuseUpdate; // non-zero: the installed firmware refuses to be replaced
    uint8_t reserved2[2];
    char model[60];    // NUL-terminated model identifier
    char customer[32]; // NUL-terminated customer
    char projectCode[PROJECT_CODE_SIZE];
    uint8_t reserved3[46];
};
#pragma pack(pop)

static_assert(sizeof(FirmwareVersionBlock) == FIRMWARE_VERSION_BLOCK_SIZE, "157-byte version block");
static_assert(offsetof(FirmwareVersionBlock, refuseUpdate) == 11 &&
                  offsetof(FirmwareVersionBlock, model) == 14 &&
                  offsetof(FirmwareVersionBlock, customer) == 74 &&
                  offsetof(FirmwareVersionBlock, projectCode) == 106,
              "version block layout");

extern const char VERSION_SIGNATURE[VERSION_SIGNATURE_SIZE + 1]; // "$BOOTEFI$"
// 4CC14F19-C626-4AB6-9DEA-CA6C01FD10CD, in its byte order in the flash.
extern const uint8_t VERSION_MARKER_GUID[VERSION_MARKER_SIZE];

// The identity the library was built for, compared with the installed
// firmware's version block: the exported model identifier and customer, and
// the project code, which is not exported.
extern const char BOARD_MODEL_ID[];
extern const char BOARD_CUSTOMER[];
extern const char BOARD_PROJECT_CODE[PROJECT_CODE_SIZE + 1];

// Checks the capsule at image (the caller's whole capsule file, at least
// CAPSULE_IMAGE_SIZE bytes) against the stored flags word and ZLFX_caller_id:
// secure flash offered, the capsule's kind and size, in a validation run the
// copy the library keeps and uploads, in an update that writes the flash the
// caller's capsule found equal to that uploaded copy (else 0x80001002, as a
// refused verification), and the BIOS verification the caller's class asks
// for. Returns 0 and moves image to the ROM image inside the capsule the run
// works on (the library's copy, or for a capsule caller's update the
// caller's own), or a result code with the pointer unchanged.
uint32_t CheckCapsule(uint8_t *&image);

constexpr uint32_t VERSION_BLOCK_NOT_FOUND = 0xFFFFFFFF;
// Offset of the version block in a region's size bytes, or
// VERSION_BLOCK_NOT_FOUND: the last marker GUID at a multiple of 8 (other
// than offset 0), then the first "$BOOTEFI$" from there, which must leave
// room for the whole block.
uint32_t FindVersionBlock(const uint8_t *region, uint32_t size);

// Copies the installed firmware's version block out of FV_BB through the
// flash window; 0, or 0x80000010 when there is none.
uint32_t ReadVersionBlock(FirmwareVersionBlock &block);
// The same for the version block in FV_BB of a ROM image.
uint32_t ReadImageVersionBlock(const uint8_t *image, FirmwareVersionBlock &block);

// Whether the board carries the library's interrupted-update marker (CMOS
// 0x6E, set before the first region is written and cleared at the end).
bool InterruptedUpdateMarked();

// The board checks on the installed firmware, under the stored flags word:
// version block, identity, for a partial update the volumes, and whether the
// firmware allows the update (setting "Image outdated. " before that last
// check). A board without a version block fails, unless it carries the
// interrupted-update marker: then the ROM image's own version block is
// checked against the built-in identity, so that running the capsule again
// completes the update. Returns 0 or a result code.
uint32_t CheckInstalledFirmware(const uint8_t *image);

// For a partial update: whether the installed NVRAM, FV_US_MAIN, FV_MAIN and
// FV_BB volumes carry their signature.
bool VolumesValid();
