#include "flash/update.h"

#include "flash/kept_capsule.h"
#include "flash/messages.h"
#include "flash/progress.h"
#include "flash/records.h"
#include "flash/transport.h"
#include "flash/validation.h"
#include "framework/trace.h"

const char MESSAGE_FLASH_VERIFY_FAILED[] = "BIOS update failed: flash verification failed. ";
const char MESSAGE_LOST_BOARD_RECORDS[] =
    "BIOS updated, but the interrupted update had erased the board's serial number, MAC and UUID records. ";
const char MESSAGE_LOST_BOARD_DATA[] =
    "BIOS updated, but the interrupted update had erased the board data kept in FV_US_MAIN. ";
const char MESSAGE_LOST_BOARD_RECORDS_AND_DATA[] =
    "BIOS updated, but the interrupted update had erased the board's records and its FV_US_MAIN data. ";

namespace {

// Set by a block that still differs after its last attempt; the sequence
// runs on to its end and then reports the failure.
bool g_verifyFailed;
// Whether the board carried the interrupted-update marker when the run
// began, and which of the board's own data the interrupted update had
// already erased, so that this run could not carry it over.
bool g_interrupted;
uint32_t g_boardDataLost;

bool IsErased(const uint8_t *p, uint32_t length)
{
    for (uint32_t i = 0; i < length; i++) {
        if (p[i] != 0xFF)
            return false;
    }
    return true;
}

// Asks the processor to bring the lines of [p + from, p + to) into the
// cache; reads nothing itself.
void Prefetch(const uint8_t *p, uint32_t from, uint32_t to)
{
    for (uint32_t i = from; i < to; i += 64)
        __builtin_prefetch(p + i);
}

uint32_t BlocksIn(uint32_t length)
{
    return length / FLASH_BLOCK_SIZE + (length % FLASH_BLOCK_SIZE != 0 ? 1 : 0);
}

const uint8_t *Installed()
{
    return CurrentFlashContext().window;
}

void PostCode(uint8_t code)
{
    SetPortVal(POST_CODE_PORT, code, 1);
}

// The bytes at the start of a range that the read-back leaves out when the
// range starts with a firmware volume header: the BIOS may rewrite the header
// as it programs the volume. The header length, the extended header's size
// when there is one, and 24 more, all from the image. The sum is taken wide,
// so that lengths from the image cannot wrap it into a short one.
uint64_t VolumeHeaderLeftOut(uint32_t offset, const uint8_t *source)
{
    if (ReadLe32(source + FV_SIGNATURE_OFFSET) != FV_SIGNATURE)
        return 0;
    uint64_t length = ReadLe16(source + FV_HEADER_LENGTH_OFFSET);
    uint32_t extended = ReadLe16(source + FV_EXT_HEADER_OFFSET_OFFSET);
    // The extended header's size is read from the image only where the image
    // holds it.
    if (extended != 0 &&
        static_cast<uint64_t>(offset) + extended + FV_EXT_HEADER_SIZE_OFFSET + 4 <= FLASH_SIZE)
        length += ReadLe32(source + extended + FV_EXT_HEADER_SIZE_OFFSET);
    return length + 24;
}

bool BlockReadsBack(const uint8_t *source, const uint8_t *installed, uint32_t length, uint64_t leftOut)
{
    if (length <= leftOut)
        return true;
    uint32_t skip = static_cast<uint32_t>(leftOut);
    return CompareBytes(source + skip, installed + skip, length - skip) == 0;
}

// First offset of "BSA_" at a start position 0 to size - 4, or size. The
// tag is looked for where its first byte is, which the byte search finds a
// vector at a time: the block lies far into its volume.
uint32_t FindBsaTag(const uint8_t *region, uint32_t size)
{
    if (size < 4)
        return size;
    const uint32_t starts = size - 3;
    for (uint32_t i = FindByte(region, BSA_TAG & 0xFF, starts); i < starts;
         i += 1 + FindByte(region + i + 1, BSA_TAG & 0xFF, starts - i - 1)) {
        if (ReadLe32(region + i) == BSA_TAG)
            return i;
    }
    return size;
}

// Whether a "BSA_" block of `length` data bytes at `at` lies wholly inside
// the region.
bool BsaBlockFits(uint32_t at, uint32_t length, uint32_t size)
{
    return static_cast<uint64_t>(at) + BSA_HEADER_SIZE + length <= size;
}

// The bytes of the SICF record at `at` (its header and padded payload), or 0
// when it does not lie wholly inside the block: the length comes from the
// flash or the image and may be anything.
uint32_t SicfRecordExtent(const uint8_t *block, uint32_t at)
{
    if (SICF_BLOCK_SIZE - at < SICF_RECORD_HEADER_SIZE)
        return 0;
    uint64_t payload = (static_cast<uint64_t>(ReadLe32(block + at + 4)) + 3) & ~static_cast<uint64_t>(3);
    uint64_t extent = SICF_RECORD_HEADER_SIZE + payload;
    if (extent > SICF_BLOCK_SIZE - at)
        return 0;
    return static_cast<uint32_t>(extent);
}

// Finds the image's "SICF" record. False when there is none, or a record
// before it runs past the block.
bool FindSicfRecord(const uint8_t *block, uint32_t *at, uint32_t *extent)
{
    for (uint32_t i = SICF_HEADER_SIZE; i < SICF_BLOCK_SIZE;) {
        uint32_t tag = ReadLe32(block + i);
        if (tag == SICF_END_TAG)
            return false;
        uint32_t size = SicfRecordExtent(block, i);
        if (size == 0)
            return false;
        if (tag == SICF_TAG) {
            *at = i;
            *extent = size;
            return true;
        }
        i += size;
    }
    return false;
}

// Walks the installed block's records and, when `out` is given, appends every
// record but "SICF" records to it. The bytes those records take, or false
// when a record runs past the block.
bool CollectBoardRecords(const uint8_t *block, uint8_t *out, uint32_t *total)
{
    uint32_t used = 0;
    for (uint32_t i = SICF_HEADER_SIZE; i < SICF_BLOCK_SIZE;) {
        uint32_t tag = ReadLe32(block + i);
        if (tag == SICF_END_TAG)
            break;
        uint32_t size = SicfRecordExtent(block, i);
        if (size == 0)
            return false;
        if (tag != SICF_TAG) {
            if (out != nullptr)
                CopyBytes(out + used, block + i, size);
            used += size;
        }
        i += size;
    }
    *total = used;
    return true;
}

struct ScratchBuffer {
    PHYS phys;
    HANDLE allocation;
    HANDLE mapping;
    uint8_t *linear;
};

bool AcquireScratch(ScratchBuffer &s, uint32_t size)
{
    s.allocation = nullptr;
    s.mapping = nullptr;
    s.linear = nullptr;
    s.phys = AllocatePhysMemory(size, &s.allocation);
    if (s.phys == 0)
        return false;
    s.linear = static_cast<uint8_t *>(MapPhysToLin(s.phys, size, &s.mapping));
    if (s.linear == nullptr) {
        FreePhysMemory(s.allocation);
        return false;
    }
    return true;
}

void ReleaseScratch(ScratchBuffer &s)
{
    UnmapPhysicalMemory(s.mapping, s.linear);
    FreePhysMemory(s.allocation);
}

uint32_t Crc32(uint32_t crc, const uint8_t *p, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc;
}

uint32_t RescueChecksum(const uint8_t *chunk, uint32_t payload)
{
    uint32_t crc = Crc32(0xFFFFFFFF, chunk, 12);
    return ~Crc32(crc, chunk + RESCUE_HEADER_SIZE, payload);
}

// A rescue as the installed SICF block's last chunk holds it.
struct Rescue {
    uint32_t lost;
    const uint8_t *header;  // the SICF header
    const uint8_t *records; // the board records, recordsLength bytes
    uint32_t recordsLength;
    const uint8_t *bsa; // the whole "BSA_" block, or null
    uint32_t bsaLength; // its data bytes after the tag and length
};

// Whether the installed flash holds a valid rescue; fills `r` when it does.
// Every length is checked against the chunk before anything is read through
// it: the chunk holds whatever an interrupted write left.
bool ReadRescue(Rescue &r)
{
    const uint8_t *chunk = Installed() + RESCUE_OFFSET;
    const uint32_t room = FLASH_BLOCK_SIZE - RESCUE_HEADER_SIZE;
    if (ReadLe32(chunk) != RESCUE_TAG)
        return false;
    const uint32_t payload = ReadLe32(chunk + 4);
    if (payload > room || payload < 4 + SICF_HEADER_SIZE + 4)
        return false;
    if (ReadLe32(chunk + 12) != RescueChecksum(chunk, payload))
        return false;
    const uint8_t *p = chunk + RESCUE_HEADER_SIZE;
    const uint32_t records = ReadLe32(p);
    if (records > payload - (4 + SICF_HEADER_SIZE + 4))
        return false;
    const uint32_t bsa = ReadLe32(p + 4 + SICF_HEADER_SIZE + records);
    if (bsa != payload - (4 + SICF_HEADER_SIZE + 4) - records)
        return false;
    r.lost = ReadLe32(chunk + 8);
    r.header = p + 4;
    r.records = p + 4 + SICF_HEADER_SIZE;
    r.recordsLength = records;
    r.bsa = nullptr;
    r.bsaLength = 0;
    if (bsa != 0) {
        const uint8_t *block = r.records + records + 4;
        if (bsa < BSA_HEADER_SIZE || ReadLe32(block) != BSA_TAG ||
            ReadLe32(block + 4) != bsa - BSA_HEADER_SIZE)
            return false;
        r.bsa = block;
        r.bsaLength = bsa - BSA_HEADER_SIZE;
    }
    return true;
}

// The board's "BSA_" block in the installed FV_US_MAIN, when it lies wholly
// inside the volume; its data length in *length.
const uint8_t *InstalledBsaBlock(const FlashRegion &region, uint32_t *length)
{
    const uint8_t *installed = Installed() + region.offset;
    const uint32_t from = FindBsaTag(installed, region.size);
    // The length field and the block must lie inside the volume: the
    // installed length is whatever the flash holds.
    if (from == region.size || !BsaBlockFits(from, 0, region.size))
        return nullptr;
    *length = ReadLe32(installed + from + 4);
    if (!BsaBlockFits(from, *length, region.size))
        return nullptr;
    return installed + from;
}

// The rescue this run writes, built in the library's own data: the flash
// request copies it into the flash data buffer.
uint8_t g_rescue[FLASH_BLOCK_SIZE];

// The regions of a full update after FV_US_MAIN, each after its POST code (0
// for a region that shares the code before it).
struct RegionStep {
    uint8_t postCode;
    const char *name;
};

const RegionStep FULL_UPDATE_REGIONS[] = {
    {POST_FV_BB, "FV_BB"},
    {POST_FV_FSP, "FV_FSP_S"},
    {0, "FV_FSP_M"},
    {0, "FV_FSP_T"},
    {POST_FV_BB_AFTER_MEMORY, "FV_BB_AFTER_MEMORY_WRAPPER"},
    {POST_FV_DATA, "FV_DATA"},
    {POST_FV_US_MR_ROM, "FV_US_MR_ROM"},
    {POST_FV_MAIN, "FV_MAIN"},
};

} // namespace

void SkipBlocks(uint32_t length)
{
    uint32_t target = ZLFX_block_count - BlocksIn(length);
    while (ZLFX_block_count > target) {
        NotifyProgress();
        ZLFX_block_count--;
    }
    NotifyProgress();
}

void EraseRange(uint32_t offset, uint32_t length)
{
    for (uint32_t done = 0; done < length;) {
        uint32_t piece = length - done < FLASH_BLOCK_SIZE ? length - done : FLASH_BLOCK_SIZE;
        FlashErase(offset + done, piece);
        done += piece;
    }
}

namespace {

// The block loop of WriteRange over [offset, offset + length) of an update
// run; the first block's read-back leaves out `headerLeftOut` bytes. With
// `writeLast` the range's last block is always written, as the last block of
// a whole range is; without, it is skipped when equal like the others, for a
// range whose true last block follows later.
void WriteBlocks(uint32_t offset, const uint8_t *source, uint32_t length, uint32_t requestFlags,
                 uint64_t headerLeftOut, bool writeLast)
{
    for (uint32_t done = 0; done < length;) {
        const uint32_t remaining = length - done;
        const uint32_t chunk = remaining < FLASH_BLOCK_SIZE ? remaining : FLASH_BLOCK_SIZE;
        const uint8_t *data = source + done;
        const uint8_t *installed = Installed() + offset + done;
        const uint64_t leftOut = done == 0 ? headerLeftOut : 0;
        // The next block's bytes are fetched into the cache while the BIOS
        // handles this block's requests: half of the image's before each of
        // the two, so that no more lines are asked for at once than the
        // processor keeps in flight; of the installed block only its first
        // line, where a block that differs shows it (one that matches is
        // compared on with the processor's own prefetch).
        const uint32_t ahead = remaining <= FLASH_BLOCK_SIZE ? 0
                               : remaining - FLASH_BLOCK_SIZE < FLASH_BLOCK_SIZE
                                   ? remaining - FLASH_BLOCK_SIZE
                                   : FLASH_BLOCK_SIZE;
        if (ahead != 0) {
            __builtin_prefetch(installed + FLASH_BLOCK_SIZE);
            Prefetch(data + FLASH_BLOCK_SIZE, 0, ahead / 2);
        }
        for (uint32_t tries = WRITE_RETRIES;; tries--) {
            // The range's last block is always written.
            if ((!writeLast || remaining > FLASH_BLOCK_SIZE) && CompareBytes(data, installed, chunk) == 0) {
                ZLFX_block_count--;
                NotifyProgress();
                break;
            }
            FlashErase(offset + done, chunk);
            Prefetch(data + FLASH_BLOCK_SIZE, ahead / 2, ahead);
            FlashWrite(offset + done, chunk, data, requestFlags);
            if (BlockReadsBack(data, installed, chunk, leftOut))
                break;
            if (tries == 0) {
                g_verifyFailed = true;
                break;
            }
            // The write counted the block; its next attempt counts it again.
            ZLFX_block_count++;
        }
        done += chunk;
    }
}

// Writes one 4 KiB block that the update does not count (the block counter
// ends where it was), with the retries of any block; whether it read back.
bool WriteUncountedBlock(uint32_t offset, const uint8_t *data, uint32_t requestFlags)
{
    for (uint32_t tries = WRITE_RETRIES;; tries--) {
        ZLFX_block_count++;
        FlashErase(offset, FLASH_BLOCK_SIZE);
        FlashWrite(offset, FLASH_BLOCK_SIZE, data, requestFlags);
        if (CompareBytes(data, Installed() + offset, FLASH_BLOCK_SIZE) == 0)
            return true;
        if (tries == 0)
            return false;
    }
}

// Whether any 4 KiB block of [offset, offset + length) differs between the
// image and the installed flash, so that the update erases it.
bool BlocksChange(const uint8_t *image, uint32_t offset, uint32_t length)
{
    const uint32_t from = offset & ~(FLASH_BLOCK_SIZE - 1);
    const uint64_t to = (static_cast<uint64_t>(offset) + length + FLASH_BLOCK_SIZE - 1) &
                        ~static_cast<uint64_t>(FLASH_BLOCK_SIZE - 1);
    const uint32_t end = to > FLASH_SIZE ? FLASH_SIZE : static_cast<uint32_t>(to);
    return from < end && CompareBytes(image + from, Installed() + from, end - from) != 0;
}

// Before the first block that holds board data is erased: writes the rescue
// of the data this run carries (the merged SICF block's header and board
// records, the board's "BSA_" block) and of what an earlier cut had already
// lost, when the run erases such a block or has a loss to report. Nothing
// when the flash holds a valid rescue already (it is never erased while the
// blocks it stands for may be), when the SICF block will not be written
// (its last block is what takes the rescue away again), when the merged
// block needs its last 4 KiB, or when the data does not fit.
void KeepBoardDataRescue(const uint8_t *image, bool usMain)
{
    Rescue installedRescue;
    if (ReadRescue(installedRescue) || !IsErased(image + RESCUE_OFFSET, FLASH_BLOCK_SIZE))
        return;
    const uint8_t *merged = image + SICF_BLOCK_OFFSET;
    uint32_t sicfAt, sicfExtent;
    if (!FindSicfRecord(merged, &sicfAt, &sicfExtent))
        return;
    const uint32_t records = sicfAt - SICF_HEADER_SIZE;

    const FlashRegion *region = usMain ? FindRegion("FV_US_MAIN") : nullptr;
    uint32_t bsaLength = 0;
    const uint8_t *bsa = region != nullptr ? InstalledBsaBlock(*region, &bsaLength) : nullptr;
    const bool bsaAtRisk = bsa != nullptr && BlocksChange(image, static_cast<uint32_t>(bsa - Installed()),
                                                          BSA_HEADER_SIZE + bsaLength);
    const bool sicfAtRisk = BlocksChange(image, SICF_BLOCK_OFFSET, RESCUE_OFFSET - SICF_BLOCK_OFFSET);
    if (g_boardDataLost == 0 && !bsaAtRisk && !sicfAtRisk)
        return;
    const uint32_t bsaBytes = bsa != nullptr ? BSA_HEADER_SIZE + bsaLength : 0;
    const uint64_t payload = 4ull + SICF_HEADER_SIZE + records + 4 + bsaBytes;
    if (payload > FLASH_BLOCK_SIZE - RESCUE_HEADER_SIZE)
        return;

    uint8_t *r = g_rescue;
    FillBytes(r, 0xFF, FLASH_BLOCK_SIZE);
    WriteLe32(r, RESCUE_TAG);
    WriteLe32(r + 4, static_cast<uint32_t>(payload));
    WriteLe32(r + 8, g_boardDataLost);
    uint8_t *p = r + RESCUE_HEADER_SIZE;
    WriteLe32(p, records);
    CopyBytes(p + 4, merged, SICF_HEADER_SIZE + records);
    WriteLe32(p + 4 + SICF_HEADER_SIZE + records, bsaBytes);
    if (bsa != nullptr)
        CopyBytes(p + 4 + SICF_HEADER_SIZE + records + 4, bsa, bsaBytes);
    WriteLe32(r + 12, RescueChecksum(r, static_cast<uint32_t>(payload)));
    // A rescue that does not read back protects nothing; the run goes on as
    // it would without one, and the SICF block's last block (the same 4 KiB)
    // reports the failing block.
    WriteUncountedBlock(RESCUE_OFFSET, r, FLASH_REQUEST_SICF);
}

} // namespace

void WriteRange(uint32_t offset, const uint8_t *source, uint32_t length, uint32_t requestFlags)
{
    if (IsValidationRun()) {
        ZLFX_block_count += BlocksIn(length);
        return;
    }
    WriteBlocks(offset, source, length, requestFlags, VolumeHeaderLeftOut(offset, source), true);
}

void FlashRegionByName(const uint8_t *image, const char *name)
{
    const FlashRegion *region = FindRegion(name);
    if (region == nullptr)
        return;
    if (IsValidationRun()) {
        ZLFX_block_count += BlocksIn(region->size);
        return;
    }
    // The capsule check may have compared the region already, on its way
    // through the kept capsule.
    const RegionVerdict verdict = KeptRegionVerdict(static_cast<uint32_t>(region - FLASH_REGIONS));
    const bool equal =
        verdict == RegionVerdict::Unknown
            ? CompareBytes(image + region->offset, Installed() + region->offset, region->size) == 0
            : verdict == RegionVerdict::Equal;
    if (equal)
        SkipBlocks(region->size);
    else
        WriteRange(region->offset, image + region->offset, region->size);
}

void CarryBsaBlock(uint8_t *image)
{
    if (IsValidationRun())
        return;
    const FlashRegion *region = FindRegion("FV_US_MAIN");
    if (region == nullptr)
        return;
    uint8_t *incoming = image + region->offset;
    const uint32_t size = region->size;
    const uint32_t to = FindBsaTag(incoming, size);
    // The board's block: a rescue's when an interrupted update left one,
    // else the installed volume's.
    const uint8_t *board;
    uint32_t length = 0;
    bool lost;
    Rescue rescue;
    if (ReadRescue(rescue) && (rescue.bsa != nullptr || (rescue.lost & BOARD_DATA_LOST_BSA) != 0)) {
        board = rescue.bsa;
        length = rescue.bsaLength;
        lost = board == nullptr;
    } else {
        board = InstalledBsaBlock(*region, &length);
        // An update cut off between the erase and the write of the block
        // that held the board data leaves none to carry: the run must say
        // so.
        lost = FindBsaTag(Installed() + region->offset, size) == size && g_interrupted;
    }
    if (lost && to != size)
        g_boardDataLost |= BOARD_DATA_LOST_BSA;
    if (board == nullptr || to == size || !BsaBlockFits(to, 0, size))
        return;
    if (length != ReadLe32(incoming + to + 4) || !BsaBlockFits(to, length, size))
        return;
    CopyBytes(incoming + to + BSA_HEADER_SIZE, board + BSA_HEADER_SIZE, length);
}

bool MergeSicfBlock(uint8_t *image)
{
    uint8_t *block = image + SICF_BLOCK_OFFSET;
    const uint8_t *installed = Installed() + SICF_BLOCK_OFFSET;
    uint32_t sicfAt, sicfExtent;
    if (!FindSicfRecord(block, &sicfAt, &sicfExtent))
        return false;
    // The header and records to keep: a rescue's when an interrupted update
    // left one (the installed block may be erased or half written), else the
    // installed block's.
    Rescue rescue;
    const bool rescued = ReadRescue(rescue);
    const uint8_t *header;
    const uint8_t *records = nullptr;
    uint32_t boardRecords = 0;
    bool lost;
    if (rescued) {
        lost = (rescue.lost & BOARD_DATA_LOST_SICF) != 0;
        header = lost ? block : rescue.header;
        records = rescue.records;
        boardRecords = lost ? 0 : rescue.recordsLength;
    } else {
        // Records that would not fit the block leave both blocks as they
        // are.
        if (!CollectBoardRecords(installed, nullptr, &boardRecords))
            return false;
        // An update cut off between the erase and the write of the SICF
        // block leaves it erased, its header and the board's records gone:
        // the block is written with the image's header, and the run says
        // what was lost.
        lost = IsErased(installed, SICF_HEADER_SIZE) && g_interrupted;
        header = lost ? block : installed;
    }
    if (SICF_HEADER_SIZE + boardRecords + sicfExtent > SICF_BLOCK_SIZE)
        return false;

    ScratchBuffer scratch;
    if (!AcquireScratch(scratch, SICF_BLOCK_SIZE))
        return false;
    uint8_t *merged = scratch.linear;
    FillBytes(merged, 0xFF, SICF_BLOCK_SIZE);
    CopyBytes(merged, header, SICF_HEADER_SIZE);
    if (rescued)
        CopyBytes(merged + SICF_HEADER_SIZE, records, boardRecords);
    else
        CollectBoardRecords(installed, merged + SICF_HEADER_SIZE, &boardRecords);
    CopyBytes(merged + SICF_HEADER_SIZE + boardRecords, block + sicfAt, sicfExtent);
    CopyBytes(block, merged, SICF_BLOCK_SIZE);
    ReleaseScratch(scratch);
    if (lost && !IsValidationRun())
        g_boardDataLost |= BOARD_DATA_LOST_SICF;
    return true;
}

void MarkUsMainSignature(uint8_t *image, VolumeSignature state)
{
    if (IsValidationRun())
        return;
    const FlashRegion *region = FindRegion("FV_US_MAIN");
    if (region == nullptr)
        return;
    WriteLe32(image + region->offset + FV_SIGNATURE_OFFSET,
              state == VolumeSignature::Valid ? FV_SIGNATURE : 0xFFFFFFFF);
}

void CommitUsMainSignature(const uint8_t *image)
{
    if (IsValidationRun()) {
        ZLFX_block_count++;
        return;
    }
    const FlashRegion *region = FindRegion("FV_US_MAIN");
    if (region == nullptr)
        return;
    // Programming only clears bits: the erased signature the volume was
    // written with takes "_FVH" without an erase.
    uint32_t at = region->offset + FV_SIGNATURE_OFFSET;
    FlashWrite(at, 4, image + at, 0);
    // A signature that did not take leaves the volume invalid, and the
    // firmware recovers at the next start: the run must not report success.
    if (CompareBytes(Installed() + at, image + at, 4) != 0)
        g_verifyFailed = true;
}

bool FlashVerificationFailed()
{
    return g_verifyFailed;
}

namespace {

// The sequence on the capsule the run works on; CheckCapsule moves image to
// its ROM image.
uint32_t RunSequence(uint8_t *&image)
{
    g_verifyFailed = false;
    g_boardDataLost = 0;
    ForgetRegionVerdicts();
    SetMessage(MESSAGE_INTEGRITY_FAILED);
    uint32_t result = CheckCapsule(image);
    if (result != FLASH_OK)
        return result;
    const uint32_t flags = RunFlags();
    const bool update = !IsValidationRun();
    // A capsule caller has the BIOS flash the verified capsule itself.
    if (update && !IsDirectCaller(ZLFX_caller_id, flags))
        return FLASH_OK;
    result = CheckInstalledFirmware(image);
    if (result != FLASH_OK)
        return result;

    g_interrupted = InterruptedUpdateMarked();
    const bool partial = (flags & FLAG_PARTIAL) != 0;
    const bool usMain = !partial || (flags & FLAG_REPLACE_FV_US_MAIN) != 0;
    PostCode(POST_UPDATE_BEGIN);
    FlashBegin();
    if (update && (flags & FLAG_CLEAR_NVRAM) != 0)
        FlashClearNv();
    if (update && !partial) {
        EraseRange(NVRAM_OFFSET, NVRAM_SIZE);
        EraseRange(NVRAM_BACKUP_OFFSET, NVRAM_SIZE);
    }
    if ((flags & FLAG_REPLACE_FV_US_MAIN) == 0)
        CarryBsaBlock(image);
    // The SICF block is merged with the board's data here already (it
    // changes only the image), so that the rescue below knows what the
    // block's write will erase.
    const bool sicfBlock = (flags & FLAG_FV_BACKUP) == 0;
    const bool sicfMerged = sicfBlock && MergeSicfBlock(image);
    WriteCmos(CMOS_UPDATE_STATE, CMOS_UPDATE_IN_PROGRESS);

    // FV_US_MAIN goes in with an erased signature, programmed only once
    // everything else is written: until then the firmware sees the volume
    // invalid and recovers.
    if (usMain)
        MarkUsMainSignature(image, VolumeSignature::Erased);
    if (update && sicfMerged)
        KeepBoardDataRescue(image, usMain);
    if (usMain) {
        PostCode(POST_FV_US_MAIN);
        FlashRegionByName(image, "FV_US_MAIN");
        MarkUsMainSignature(image, VolumeSignature::Valid);
    }
    if (!partial) {
        for (const RegionStep &step : FULL_UPDATE_REGIONS) {
            if (step.postCode != 0)
                PostCode(step.postCode);
            FlashRegionByName(image, step.name);
        }
    }
    // While the flash holds a rescue, the block's last 4 KiB (the rescue's)
    // are written only once the blocks before them read back as merged; and
    // when the rescue notes data an earlier cut had lost, only after the
    // signature commit: until then a cut leaves the next run the knowledge
    // of the loss, which it reports.
    //
    // Without a rescue (the merged block needs its last 4 KiB, or the data
    // does not fit one), a run that reports records an earlier cut had
    // erased writes the block's first 4 KiB, its header, only after the
    // signature commit: until then the header stays erased, so that a cut
    // leaves the next run to see the loss and report it again, rather than
    // a header over no records that reads as a block holding all of them.
    bool rescueLast = false;
    bool headerLast = false;
    if (sicfBlock) {
        if (sicfMerged) {
            PostCode(POST_SICF_BLOCK);
            Rescue rescue;
            if (!update || !ReadRescue(rescue)) {
                headerLast = update && (g_boardDataLost & BOARD_DATA_LOST_SICF) != 0;
                if (headerLast)
                    WriteBlocks(SICF_BLOCK_OFFSET + FLASH_BLOCK_SIZE,
                                image + SICF_BLOCK_OFFSET + FLASH_BLOCK_SIZE,
                                SICF_BLOCK_SIZE - FLASH_BLOCK_SIZE, FLASH_REQUEST_SICF, 0, true);
                else
                    WriteRange(SICF_BLOCK_OFFSET, image + SICF_BLOCK_OFFSET, SICF_BLOCK_SIZE,
                               FLASH_REQUEST_SICF);
            } else {
                const bool failedBefore = g_verifyFailed;
                g_verifyFailed = false;
                WriteBlocks(SICF_BLOCK_OFFSET, image + SICF_BLOCK_OFFSET, RESCUE_OFFSET - SICF_BLOCK_OFFSET,
                            FLASH_REQUEST_SICF,
                            VolumeHeaderLeftOut(SICF_BLOCK_OFFSET, image + SICF_BLOCK_OFFSET), false);
                // The rescue goes only once everything it stands for is back:
                // the blocks before it, every block written before them (the
                // "BSA_" block among them), and FV_US_MAIN itself when the
                // rescue holds its board data.
                const bool merged = !g_verifyFailed && !failedBefore && (usMain || rescue.bsa == nullptr);
                g_verifyFailed = g_verifyFailed || failedBefore;
                if (merged && rescue.lost == 0)
                    WriteBlocks(RESCUE_OFFSET, image + RESCUE_OFFSET, FLASH_BLOCK_SIZE, FLASH_REQUEST_SICF, 0,
                                true);
                rescueLast = merged && rescue.lost != 0;
            }
        }
    } else {
        PostCode(POST_FV_BACKUP);
        FlashRegionByName(image, "FV_BACKUP");
    }
    if (!partial || (flags & FLAG_CLEAR_NVRAM) != 0) {
        PostCode(POST_NVRAM_BACKUP);
        FlashRegionByName(image, "NVRAM_BACKUP");
        PostCode(POST_NVRAM);
        FlashRegionByName(image, "NVRAM");
    }
    if (usMain) {
        PostCode(POST_SIGNATURE_COMMIT);
        CommitUsMainSignature(image);
    }
    if (rescueLast)
        WriteBlocks(RESCUE_OFFSET, image + RESCUE_OFFSET, FLASH_BLOCK_SIZE, FLASH_REQUEST_SICF, 0, true);
    if (headerLast)
        WriteBlocks(SICF_BLOCK_OFFSET, image + SICF_BLOCK_OFFSET, FLASH_BLOCK_SIZE, FLASH_REQUEST_SICF,
                    VolumeHeaderLeftOut(SICF_BLOCK_OFFSET, image + SICF_BLOCK_OFFSET), true);
    if (update)
        ZLFX_block_count = 0;
    FlashEnd();
    PostCode(POST_UPDATE_END);
    // A validation run leaves the firmware's marker as it found it: on a
    // board whose update was interrupted, clearing it would hide the
    // interrupted update from the firmware and from the update that
    // completes it.
    WriteCmos(CMOS_UPDATE_STATE, !update && g_interrupted ? CMOS_UPDATE_IN_PROGRESS : 0);

    if (g_verifyFailed) {
        SetMessage(MESSAGE_FLASH_VERIFY_FAILED);
        return FLASH_ERR_FLASH_VERIFY;
    }
    // Everything was written, but not all of the board's own data could be
    // carried over: not a success.
    if (g_boardDataLost != 0) {
        SetMessage(g_boardDataLost == BOARD_DATA_LOST_SICF  ? MESSAGE_LOST_BOARD_RECORDS
                   : g_boardDataLost == BOARD_DATA_LOST_BSA ? MESSAGE_LOST_BOARD_DATA
                                                            : MESSAGE_LOST_BOARD_RECORDS_AND_DATA);
        return FLASH_ERR_BOARD_DATA_LOST;
    }
    SetMessage(MESSAGE_UPDATE_DONE);
    if (update && (flags & FLAG_SET_FTM_ACTIVE) != 0)
        SetFtmActiveFlag();
    return FLASH_OK;
}

// Hands the run's changes to the ROM image (the carried board data, the
// merged SICF block, the volume signature) back to the caller's capsule,
// which the library changes in place, when the run worked on its own copy.
void ReturnChangesToCaller(uint8_t *callerCapsule, const uint8_t *image)
{
    const uint8_t *kept = KeptCapsule();
    if (callerCapsule == nullptr || kept == nullptr || image < kept || image >= kept + CAPSULE_IMAGE_SIZE)
        return;
    uint8_t *callerImage = callerCapsule + (image - kept);
    const FlashRegion *usMain = FindRegion("FV_US_MAIN");
    if (usMain != nullptr)
        CopyBytes(callerImage + usMain->offset, image + usMain->offset, usMain->size);
    CopyBytes(callerImage + SICF_BLOCK_OFFSET, image + SICF_BLOCK_OFFSET, SICF_BLOCK_SIZE);
}

} // namespace

uint32_t RunUpdate(uint8_t *capsule)
{
    uint8_t *image = capsule;
    uint32_t result = RunSequence(image);
    ReturnChangesToCaller(capsule, image);
    return result;
}

uint32_t ReadBackImage(uint8_t *buffer, uint32_t *size)
{
    SetMessage(MESSAGE_BIOS_SIZE);
    // No buffer is a buffer too small.
    if (buffer == nullptr || size == nullptr || *size < FLASH_SIZE)
        return FLASH_ERR_FLASH_WINDOW;
    uint32_t result = OpenFlashContext();
    if (result != FLASH_OK)
        return result;
    if (SecureFlashOffered()) {
        SetMessage(MESSAGE_BACKUP_REFUSED);
        CloseFlashContext();
        return FLASH_ERR_BACKUP_POLICY;
    }
    // The begin and end requests frame the read whatever an earlier
    // validation call stored, and notify nobody: the read-back takes no
    // callback, and the one an earlier call stored may be gone. The stored
    // flags and callback stay for the calls after.
    const uint32_t flags = RunFlags();
    const uintptr_t callback = RunCallback();
    StoreRunState(flags & ~FLAG_VALIDATE_ONLY, 0);
    FlashBegin();
    CopyBytes(buffer, Installed(), FLASH_SIZE);
    *size = FLASH_SIZE;
    FlashEnd();
    StoreRunState(flags, callback);
    CloseFlashContext();
    SetMessage(MESSAGE_READ_DONE);
    return FLASH_OK;
}

extern "C" {

uint32_t CDECL ZLFX_check_bios_sw_version(void)
{
    return 1;
}

uint32_t CDECL ZLFX_check_bios_image(uint8_t *image, uintptr_t callback, uint32_t flags)
{
    ZLFX_block_count = 0;
    if (!IsAcceptedForValidation(ZLFX_caller_id))
        return FLASH_ERR_CALLER;
    uint32_t result = ZLFX_update_bios_firmware(image, callback, flags | FLAG_VALIDATE_ONLY);
    if (result == FLASH_OK)
        SetMessage(MESSAGE_VALIDATION_DONE);
    return result;
}

uint32_t CDECL ZLFX_update_bios_firmware(uint8_t *image, uintptr_t callback, uint32_t flags)
{
    // A tool that has not named itself (identifier 0) gets no say in how the
    // update runs.
    StoreRunState(ZLFX_caller_id != 0 ? flags : 0, callback);
    uint32_t result = OpenFlashContext();
    if (result != FLASH_OK)
        return result;
    result = RunUpdate(image);
    CloseFlashContext();
    return result;
}

uint32_t CDECL ZLFX_get_bios_image(uint8_t *buffer, uint32_t *size)
{
    return ReadBackImage(buffer, size);
}

} // extern "C"
