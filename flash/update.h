// The update sequence behind the library's exported functions: the checks,
// then the new ROM image written region by region through the BIOS's flash
// requests, each region compared with the installed firmware first and
// written in 4 KiB blocks that are erased, written and read back with a
// bounded number of retries; the board's own data carried from the installed
// firmware into the new image; and the read-back of the installed image.
// A validation run goes through the same sequence and only counts the blocks
// an update would write into ZLFX_block_count.
#pragma once

#include <stdint.h>

#include "zl/abi.h"

extern "C" {
// Always 1; touches nothing.
ZL_EXPORT uint32_t CDECL ZLFX_check_bios_sw_version(void);
// A validation run for the callers admitted to it: uploads the capsule, has
// the BIOS check it and leaves the number of blocks an update writes in
// ZLFX_block_count. image is the whole capsule file, changed in place.
ZL_EXPORT uint32_t CDECL ZLFX_check_bios_image(uint8_t *image, uintptr_t callback, uint32_t flags);
// An update run (a validation run with FLAG_VALIDATE_ONLY); with a caller
// identifier of 0 the flags are ignored.
ZL_EXPORT uint32_t CDECL ZLFX_update_bios_firmware(uint8_t *image, uintptr_t callback, uint32_t flags);
// Reads the installed 16 MiB image into buffer; *size is its capacity in
// bytes and becomes 0x1000000.
ZL_EXPORT uint32_t CDECL ZLFX_get_bios_image(uint8_t *buffer, uint32_t *size);
}

// An update run whose blocks did not all read back as written: the run goes
// to its end (the firmware's recovery markers are cleared as after any
// update) but does not report success.
constexpr uint32_t FLASH_ERR_FLASH_VERIFY = 0x80000030;
extern const char MESSAGE_FLASH_VERIFY_FAILED[];
// An update run that wrote everything, on a board where the update it
// completes had already erased board data it could no longer carry over
// (the SICF block's records, the "BSA_" block).
constexpr uint32_t FLASH_ERR_BOARD_DATA_LOST = 0x80000031;
constexpr uint32_t BOARD_DATA_LOST_SICF = 1;
constexpr uint32_t BOARD_DATA_LOST_BSA = 2;
extern const char MESSAGE_LOST_BOARD_RECORDS[];
extern const char MESSAGE_LOST_BOARD_DATA[];
extern const char MESSAGE_LOST_BOARD_RECORDS_AND_DATA[];

// Erase, write and verification work on blocks of 4 KiB; a block that does
// not read back as written is erased and written again up to 20 more times.
constexpr uint32_t FLASH_BLOCK_SIZE = 0x1000;
constexpr uint32_t WRITE_RETRIES = 20;

// The NVRAM regions a full update erases before anything else.
constexpr uint32_t NVRAM_OFFSET = 0x500000;
constexpr uint32_t NVRAM_BACKUP_OFFSET = 0x530000;
constexpr uint32_t NVRAM_SIZE = 0x30000;

// The SICF block inside FV_BACKUP: an 8-byte header, then records of a
// 32-bit tag, a 32-bit payload length and the payload padded to a multiple
// of 4; an erased tag ends them. The "SICF" record belongs to the image, the
// others to the board.
constexpr uint32_t SICF_BLOCK_OFFSET = 0x564000;
constexpr uint32_t SICF_BLOCK_SIZE = 0x4000;
constexpr uint32_t SICF_HEADER_SIZE = 8;
constexpr uint32_t SICF_RECORD_HEADER_SIZE = 8;
constexpr uint32_t SICF_TAG = 0x46434953; // "SICF"
constexpr uint32_t SICF_END_TAG = 0xFFFFFFFF;

// The board data block in FV_US_MAIN: "BSA_", a 32-bit length, the data.
constexpr uint32_t BSA_TAG = 0x5F415342; // "BSA_"
constexpr uint32_t BSA_HEADER_SIZE = 8;

// The board-data rescue: before an update erases a chunk that holds the
// board's own data (the SICF block's header and records, the "BSA_" block),
// it writes a self-checking copy of that data into the SICF block's last
// 4 KiB chunk, which the merged block leaves erased and whose write ends the
// block's write. A run that finds a valid rescue takes the board's data from
// it, so that an update cut off while those chunks are erased loses nothing;
// a rescue also notes data that an earlier cut had already lost, and is then
// kept until the run that reports the loss has written everything else.
//   0  "$BDR"          4  payload length P (the bytes from offset 16)
//   8  lost data (BOARD_DATA_LOST_*)          12  CRC-32 of bytes 0-11 and the payload
//   16 board records length R   20 the SICF header (8 bytes)   28 R bytes of records
//   28 + R: length B of the "BSA_" block (0: none)   32 + R: the block, B bytes
constexpr uint32_t RESCUE_OFFSET = SICF_BLOCK_OFFSET + SICF_BLOCK_SIZE - 0x1000;
constexpr uint32_t RESCUE_TAG = 0x52444224; // "$BDR"
constexpr uint32_t RESCUE_HEADER_SIZE = 16;

// The firmware's recovery marker: CMOS byte 0x6E holds 0x5A from before the
// first region is written until the update has ended.
constexpr uint8_t CMOS_UPDATE_STATE = 0x6E;
constexpr uint8_t CMOS_UPDATE_IN_PROGRESS = 0x5A;

// POST codes on port 0x80 that show how far an update or validation got.
constexpr uint8_t POST_UPDATE_BEGIN = 0xF0;
constexpr uint8_t POST_FV_US_MAIN = 0xFE;
constexpr uint8_t POST_FV_BB = 0xF1;
constexpr uint8_t POST_FV_FSP = 0xF2;
constexpr uint8_t POST_FV_BB_AFTER_MEMORY = 0xF3;
constexpr uint8_t POST_FV_DATA = 0xF4;
constexpr uint8_t POST_FV_US_MR_ROM = 0xF5;
constexpr uint8_t POST_FV_MAIN = 0xF8;
constexpr uint8_t POST_SICF_BLOCK = 0xE1;
constexpr uint8_t POST_FV_BACKUP = 0xE2;
constexpr uint8_t POST_NVRAM_BACKUP = 0xFA;
constexpr uint8_t POST_NVRAM = 0xFB;
constexpr uint8_t POST_SIGNATURE_COMMIT = 0xFC;
constexpr uint8_t POST_UPDATE_END = 0xFF;

// The update sequence on the caller's capsule, inside an open flash context;
// 0 or a result code. After the capsule check the sequence works on the
// library's kept copy of the capsule (a capsule caller's update on the
// caller's), and the changes it makes to the ROM image reach the caller's
// capsule too.
uint32_t RunUpdate(uint8_t *capsule);

// One region of the table: counted in a validation run; in an update run
// skipped when the installed bytes already equal the image's, else written.
// A name not in the table is skipped silently.
void FlashRegionByName(const uint8_t *image, const char *name);

// The block loop over [offset, offset + length) of the flash with the
// image's bytes at source (source is the image at that offset). Every block
// but the range's last is skipped when already equal; the others are erased,
// written with requestFlags and read back, and written again while they
// differ, 21 attempts at most.
void WriteRange(uint32_t offset, const uint8_t *source, uint32_t length, uint32_t requestFlags = 0);

// Erase requests of at most 4 KiB each; ZLFX_block_count stays.
void EraseRange(uint32_t offset, uint32_t length);

// Counts down a region found identical as a whole: one notification per
// block before its decrement, and one more after the last.
void SkipBlocks(uint32_t length);

// Copies the installed "BSA_" board data (a valid rescue's, when there is
// one) over the image's when both blocks have the same length and lie inside
// FV_US_MAIN (update runs only).
void CarryBsaBlock(uint8_t *image);

// Replaces the image's SICF block by the installed header and board records
// (a valid rescue's, when there is one) followed by the image's "SICF" record. False, and the image left
// alone, when the image has no "SICF" record, a record runs past its block, the merged records would not fit
// the block, or the scratch buffer cannot be had.
bool MergeSicfBlock(uint8_t *image);

enum class VolumeSignature { Erased, Valid };
// Sets the image's FV_US_MAIN volume signature (update runs only): erased
// while the volume is written, so that the installed volume stays invalid
// until CommitUsMainSignature.
void MarkUsMainSignature(uint8_t *image, VolumeSignature state);
// Programs the 4 signature bytes of FV_US_MAIN without an erase and reads
// them back (bytes that did not take fail the run as a block would); counted
// in a validation run.
void CommitUsMainSignature(const uint8_t *image);

// The body of ZLFX_get_bios_image.
uint32_t ReadBackImage(uint8_t *buffer, uint32_t *size);

// Whether a block of the current or last update run still differed after its
// last attempt.
bool FlashVerificationFailed();
