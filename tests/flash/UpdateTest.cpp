// The update sequence over the simulated board's own firmware: signed
// capsules built from the board's firmware image, the secure-flash service,
// the flash SMIs over the flash chip (stuck blocks, power cuts), CMOS and the
// POST-code port. Expected block counts and write sets come from the flash
// layout and the image bytes, not from the library.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <thread>

#include "flash/messages.h"
#include "flash/progress.h"
#include "flash/records.h"
#include "flash/transport.h"
#include "flash/update.h"
#include "flash/validation.h"
#include "sim/core/Endian.h"
#include "sim/core/SmiRegisters.h"
#include "sim/devices/FlashChip.h"
#include "sim/firmware/CapsuleLayout.h"
#include "sim/firmware/CapsuleSignature.h"
#include "sim/firmware/DefaultRom.h"
#include "sim/firmware/FlashSmi.h"
#include "sim/firmware/Guid.h"
#include "sim/firmware/SecureFlash.h"
#include "sim/firmware/VariableStore.h"
#include "tests/flash/FlashLibraryTestSupport.h"

namespace {

using namespace flashtest;
namespace fs = std::filesystem;

constexpr uint32_t kDirect = 0x2E01;
constexpr uint32_t kBlock = 0x1000;

sim::FlashSmi &flashSmi()
{
    return board().component<sim::FlashSmi>(sim::FlashSmi::kComponentName);
}

std::vector<uint8_t> rom(sim::RomVariant variant)
{
    return sim::buildRomImage(sim::romOptions(variant));
}

// The capsule file a flashing tool loads: the 4 KiB header and the ROM image,
// signed with the test key the board's secure flash trusts.
std::vector<uint8_t> capsuleOf(const std::vector<uint8_t> &image)
{
    std::vector<uint8_t> capsule = sim::capsule::wrapRomImage(image);
    testKey().sign(capsule);
    return capsule;
}

std::vector<uint8_t> romOf(const std::vector<uint8_t> &capsule)
{
    return std::vector<uint8_t>(capsule.begin() + sim::capsule::kHeaderSize, capsule.end());
}

std::vector<uint8_t> flash()
{
    return std::vector<uint8_t>(flashChip().contents().begin(), flashChip().contents().end());
}

// What the progress callback saw, with the counter and the CMOS update
// marker at each notification, and how many flash requests the BIOS had
// served by then (the record of a skipped block keeps the fields of the
// request before it; a request's own notification comes right before it).
struct Notification {
    uint8_t code;
    uint32_t offset;
    uint32_t length;
    uint32_t blockCount;
    uint8_t cmosUpdateState;
    size_t requestsBefore;
};
std::vector<Notification> g_notifications;

void CDECL onProgress(ProgressRecord r)
{
    g_notifications.push_back(
        {r.code, r.offset, r.length, ZLFX_block_count, cmos().byte(0x6E), flashSmi().requests().size()});
}
uintptr_t callback()
{
    return reinterpret_cast<uintptr_t>(&onProgress);
}

struct FlashRequest {
    uint8_t code;
    uint32_t offset;
    uint32_t length;
    uint32_t flags;
    bool operator==(const FlashRequest &) const = default;
};
std::ostream &operator<<(std::ostream &os, const FlashRequest &r)
{
    return os << std::hex << "{0x" << int(r.code) << " 0x" << r.offset << " 0x" << r.length << " 0x"
              << r.flags << "}";
}

std::vector<FlashRequest> flashRequests()
{
    std::vector<FlashRequest> out;
    for (const sim::FlashSmi::Request &r : flashSmi().requests()) {
        if (r.code == sim::FlashSmi::kBegin || r.code == sim::FlashSmi::kEnd)
            out.push_back({r.code, 0, 0, 0});
        else
            out.push_back({r.code, r.offset, r.length, r.flags});
    }
    return out;
}

size_t writesAt(uint32_t offset)
{
    size_t n = 0;
    for (const FlashRequest &r : flashRequests())
        n += r.code == sim::FlashSmi::kWrite && r.offset == offset;
    return n;
}

size_t loadRequests()
{
    return requestsOf(sim::SecureFlash::kLoadCommand);
}

std::string message()
{
    return ZLFX_message;
}

// The image a full update must leave: the new firmware with the installed
// board data ("BSA_" block) and the installed board records of the SICF block
// in front of the new image's "SICF" record.
// The update never writes "ME", "FV_EVENT_LOG", "IGD" nor FV_BACKUP outside
// the SICF block: those stay as installed.
std::vector<uint8_t> expectedAfterUpdate(sim::RomVariant newVariant)
{
    sim::RomOptions installed = sim::romOptions(sim::RomVariant::Installed);
    sim::RomOptions o = sim::romOptions(newVariant);
    o.boardRecords = installed.boardRecords;
    o.bsaData = installed.bsaData;
    std::vector<uint8_t> image = sim::buildRomImage(o);
    const std::vector<uint8_t> old = sim::buildDefaultRomImage();
    auto keep = [&](uint32_t from, uint32_t to) {
        std::copy(old.begin() + from, old.begin() + to, image.begin() + from);
    };
    keep(0x000000, 0x500000);
    keep(0x560000, sim::kSicfBlockOffset);
    keep(sim::kSicfBlockOffset + sim::kSicfBlockSize, 0x590000);
    return image;
}

// The tool's calling order: validation, then the update with the same
// arguments.
struct ToolRun {
    uint32_t check;
    uint32_t countAfterCheck;
    uint32_t update;
};
ToolRun runAsTool(std::vector<uint8_t> &capsule, uint32_t flags = 0, uint32_t caller = kDirect)
{
    ZLFX_caller_id = caller;
    ToolRun r{};
    r.check = ZLFX_check_bios_image(capsule.data(), callback(), flags);
    r.countAfterCheck = ZLFX_block_count;
    r.update = ZLFX_update_bios_firmware(capsule.data(), callback(), flags);
    return r;
}

// ---------------------------------------------------------------------------
// Validation runs

struct CountCase {
    const char *name;
    sim::RomVariant variant;
    uint32_t flags;
    uint32_t blocks;
};

void PrintTo(const CountCase &c, std::ostream *os)
{
    *os << c.name;
}

class ValidationCount : public testing::TestWithParam<CountCase> {};

// Full update: FV_US_MAIN 64, FV_BB 256, FSP S/M/T 128 + 224 + 16,
// FV_BB_AFTER_MEMORY_WRAPPER 192, FV_DATA 272, FV_US_MR_ROM 16, FV_MAIN 1504,
// the SICF block 4, NVRAM_BACKUP and NVRAM 48 each, the signature 1.
TEST_P(ValidationCount, CountsTheBlocksTheUpdateWouldWriteAndWritesNothing)
{
    const CountCase &c = GetParam();
    std::vector<uint8_t> capsule = capsuleOf(rom(c.variant));
    const std::vector<uint8_t> before = romOf(capsule);
    const std::vector<uint8_t> installed = flash();
    ZLFX_caller_id = kDirect;
    g_notifications.clear();

    ASSERT_EQ(ZLFX_check_bios_image(capsule.data(), callback(), c.flags), FLASH_OK);
    EXPECT_EQ(ZLFX_block_count, c.blocks);
    EXPECT_EQ(message(), "Image validation sucessfully completed. ");
    EXPECT_EQ(loadRequests(), 257u);
    EXPECT_EQ(verifyKinds(), std::vector<uint8_t>{2});
    EXPECT_TRUE(flashSmi().requests().empty());
    EXPECT_TRUE(g_notifications.empty());
    EXPECT_EQ(flash(), installed);

    // The SICF merge changes the caller's image in a validation run too; the
    // board-data carry and the signature marking do not.
    std::vector<uint8_t> after = romOf(capsule);
    const uint32_t sicf = sim::kSicfBlockOffset;
    const bool merged = c.variant != sim::RomVariant::NoSicfRecord && (c.flags & FLAG_FV_BACKUP) == 0;
    std::vector<uint8_t> expected = before;
    if (merged) {
        const std::vector<uint8_t> want = expectedAfterUpdate(c.variant);
        std::copy(want.begin() + sicf, want.begin() + sicf + sim::kSicfBlockSize, expected.begin() + sicf);
    }
    EXPECT_TRUE(after == expected) << "the image changed outside the merged SICF block";
}

INSTANTIATE_TEST_SUITE_P(
    Flags, ValidationCount,
    testing::Values(CountCase{"full", sim::RomVariant::Capsule, 0, 2773},
                    CountCase{"full_without_sicf_record", sim::RomVariant::NoSicfRecord, 0, 2769},
                    CountCase{"partial_clear_nvram", sim::RomVariant::Capsule,
                              FLAG_PARTIAL | FLAG_CLEAR_NVRAM, 100},
                    CountCase{"partial", sim::RomVariant::Capsule, FLAG_PARTIAL, 4},
                    CountCase{"partial_replace_us_main", sim::RomVariant::Capsule,
                              FLAG_PARTIAL | FLAG_REPLACE_FV_US_MAIN, 64 + 4 + 1},
                    CountCase{"fv_backup", sim::RomVariant::Capsule, FLAG_FV_BACKUP, 2773 - 4 + 16}),
    [](const testing::TestParamInfo<CountCase> &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Update runs

// The board's own firmware again: every region is found identical and
// skipped but FV_US_MAIN (its signature is erased in the image), the SICF
// block and the NVRAM regions, which the update erased first. Each written
// range's last block is always written.
TEST(Update, IdenticalImageWritesOnlyWhatCannotBeSkipped)
{
    const std::vector<uint8_t> installed = flash();
    std::vector<uint8_t> capsule = capsuleOf(installed);
    g_notifications.clear();
    ToolRun run = runAsTool(capsule);
    ASSERT_EQ(run.check, FLASH_OK);
    ASSERT_EQ(run.countAfterCheck, 2773u);
    ASSERT_EQ(run.update, FLASH_OK);
    EXPECT_EQ(message(), "BIOS update successfully completed. ");
    EXPECT_EQ(ZLFX_block_count, 0u);
    EXPECT_EQ(verifyKinds(), (std::vector<uint8_t>{2, 2}));

    using S = sim::FlashSmi;
    std::vector<FlashRequest> want{{S::kBegin, 0, 0, 0}};
    for (uint32_t at = 0x500000; at < 0x560000; at += kBlock)
        want.push_back({S::kErase, at, kBlock, 0});
    auto written = [&](uint32_t at, uint32_t flags = 0) {
        want.push_back({S::kErase, at, kBlock, 0});
        want.push_back({S::kWrite, at, kBlock, flags});
    };
    written(0x6A0000);
    written(0x6DF000);
    written(0x567000, 0x80000000);
    for (uint32_t region : {0x530000u, 0x500000u}) {
        for (uint32_t at = region; at < region + 0x30000; at += kBlock) {
            bool erased = std::all_of(installed.begin() + at, installed.begin() + at + kBlock,
                                      [](uint8_t b) { return b == 0xFF; });
            if (!erased || at == region + 0x30000 - kBlock)
                written(at);
        }
    }
    want.push_back({S::kWrite, 0x6A0028, 4, 0});
    want.push_back({S::kEnd, 0, 0, 0});
    EXPECT_EQ(flashRequests(), want);
    EXPECT_EQ(flash(), installed);

    EXPECT_EQ(portWrites(0x80), (std::vector<uint8_t>{0xF0, 0xFE, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF8, 0xE1,
                                                      0xFA, 0xFB, 0xFC, 0xFF, 0xF0, 0xFE, 0xF1, 0xF2, 0xF3,
                                                      0xF4, 0xF5, 0xF8, 0xE1, 0xFA, 0xFB, 0xFC, 0xFF}));
    EXPECT_EQ(cmos().byte(0x6E), 0);

    // The update counts down exactly what the validation counted: the
    // counter never rises from one notification to the next and the
    // signature write, the last block, brings it to 0.
    ASSERT_FALSE(g_notifications.empty());
    for (size_t i = 1; i < g_notifications.size(); i++)
        ASSERT_LE(g_notifications[i].blockCount, g_notifications[i - 1].blockCount) << "notification " << i;
    const Notification &last = g_notifications.back();
    EXPECT_EQ(last.code, FLASH_REQ_END);
    // One notification per request but ClearNV, one per block skipped inside
    // a written range (FV_US_MAIN 64, the SICF block 4, the NVRAM regions 48
    // each, less the blocks written), and the eight regions skipped whole
    // (2608 blocks) one per block and one more each.
    size_t rangeWrites = 0;
    for (const FlashRequest &r : want)
        rangeWrites += r.code == S::kWrite && r.length == kBlock;
    EXPECT_EQ(g_notifications.size(), want.size() + (64 + 4 + 48 + 48 - rangeWrites) + 2608 + 8);
    const Notification &signature = g_notifications[g_notifications.size() - 2];
    EXPECT_EQ(signature.code, FLASH_REQ_WRITE);
    EXPECT_EQ(signature.offset, 0x6A0028u);
    EXPECT_EQ(signature.blockCount, 0u);
    // The recovery marker is up from before the first region is written.
    EXPECT_TRUE(
        std::all_of(g_notifications.begin() + 1, g_notifications.end() - 1, [](const Notification &n) {
            return n.code == FLASH_REQ_ERASE || n.cmosUpdateState == 0x5A;
        }));
}

// A newer firmware: the board's serial number, MAC address, UUID and its
// "BSA_" data stay; everything else is the new image. FTMActiveFlag is set
// when asked for.
TEST(Update, NewFirmwareKeepsTheBoardData)
{
    std::vector<uint8_t> capsule = capsuleOf(rom(sim::RomVariant::DifferentEverywhere));
    ToolRun run = runAsTool(capsule, FLAG_SET_FTM_ACTIVE);
    ASSERT_EQ(run.check, FLASH_OK);
    ASSERT_EQ(run.update, FLASH_OK);
    EXPECT_TRUE(flash() == expectedAfterUpdate(sim::RomVariant::DifferentEverywhere));
    EXPECT_NE(variables().find("FTMActiveFlag", *sim::Guid::parse("4034591C-48EA-4CDC-864F-E7CB61CFD0F2")),
              nullptr);
    // What stays after the calls is the secure-flash state of the process:
    // the FADT page and the four buffers' mappings with their discovery (the
    // copy of the capsule the check uploaded is the library's own memory).
    const std::vector<uint64_t> process{4096};
    EXPECT_EQ(liveAllocationSizes(), process);
    EXPECT_EQ(liveMappings(), 8u);
    const size_t kept = liveMappings();
    std::vector<uint8_t> again = capsuleOf(rom(sim::RomVariant::DifferentEverywhere));
    runAsTool(again);
    EXPECT_EQ(liveMappings(), kept);
    EXPECT_EQ(liveAllocationSizes(), process);
}

// With FLAG_REPLACE_FV_US_MAIN the image's own "BSA_" data goes in.
TEST(Update, ReplacingFvUsMainWritesTheImagesBoardData)
{
    const std::vector<uint8_t> image = rom(sim::RomVariant::Capsule);
    std::vector<uint8_t> capsule = capsuleOf(image);
    ToolRun run = runAsTool(capsule, FLAG_REPLACE_FV_US_MAIN);
    ASSERT_EQ(run.update, FLASH_OK);
    const std::vector<uint8_t> now = flash();
    const uint32_t bsa = sim::kBsaBlockOffset;
    const size_t n = sim::kBsaHeaderSize + sim::kBsaDataSize;
    EXPECT_TRUE(std::equal(now.begin() + bsa, now.begin() + bsa + n, image.begin() + bsa));
    EXPECT_NE(sim::romOptions(sim::RomVariant::Installed).bsaData,
              sim::romOptions(sim::RomVariant::Capsule).bsaData);
}

// ---------------------------------------------------------------------------
// Retries of a block that does not take its data

struct StuckCase {
    const char *name;
    uint32_t failures;
    size_t attempts;
    uint32_t result;
    const char *message;
    bool ftmActive;
};

void PrintTo(const StuckCase &c, std::ostream *os)
{
    *os << c.name;
}

class StuckBlock : public testing::TestWithParam<StuckCase> {};

TEST_P(StuckBlock, IsWrittenAgainWithTheCounterWhereItWas)
{
    const StuckCase &c = GetParam();
    const uint32_t block = sim::kFvMainChangedBlock;
    flashChip().setStuckBlock(block, c.failures);
    std::vector<uint8_t> capsule = capsuleOf(rom(sim::RomVariant::ChangedBlock));
    g_notifications.clear();
    ToolRun run = runAsTool(capsule, FLAG_SET_FTM_ACTIVE);
    ASSERT_EQ(run.check, FLASH_OK);
    EXPECT_EQ(run.update, c.result);
    EXPECT_EQ(message(), c.message);

    EXPECT_EQ(writesAt(block), c.attempts);
    std::vector<uint32_t> counts;
    const auto &requests = flashSmi().requests();
    for (const Notification &n : g_notifications) {
        if (n.requestsBefore < requests.size() && requests[n.requestsBefore].code == sim::FlashSmi::kWrite &&
            requests[n.requestsBefore].offset == block)
            counts.push_back(n.blockCount);
    }
    ASSERT_EQ(counts.size(), c.attempts);
    EXPECT_TRUE(std::all_of(counts.begin(), counts.end(), [&](uint32_t v) { return v == counts[0]; }));
    // The retries cost nothing: the signature write still brings the counter to 0.
    const Notification &signature = g_notifications[g_notifications.size() - 2];
    EXPECT_EQ(signature.offset, 0x6A0028u);
    EXPECT_EQ(signature.blockCount, 0u);

    // Either way the sequence runs to its end: the rest of the image, the
    // signature, the end request, the marker cleared.
    const std::vector<uint8_t> want = expectedAfterUpdate(sim::RomVariant::ChangedBlock);
    std::vector<uint8_t> now = flash();
    EXPECT_EQ(std::equal(now.begin() + block, now.begin() + block + kBlock, want.begin() + block),
              c.failures < 21);
    std::copy(want.begin() + block, want.begin() + block + kBlock, now.begin() + block);
    EXPECT_TRUE(now == want) << "blocks other than the stuck one differ from the new image";
    EXPECT_EQ(flashRequests().back().code, sim::FlashSmi::kEnd);
    EXPECT_EQ(cmos().byte(0x6E), 0);
    EXPECT_EQ(variables().find("FTMActiveFlag", *sim::Guid::parse("4034591C-48EA-4CDC-864F-E7CB61CFD0F2")) !=
                  nullptr,
              c.ftmActive);
}

INSTANTIATE_TEST_SUITE_P(Failures, StuckBlock,
                         testing::Values(StuckCase{"takes_the_fourth_attempt", 3, 4, FLASH_OK,
                                                   "BIOS update successfully completed. ", true},
                                         StuckCase{"takes_the_last_attempt", 20, 21, FLASH_OK,
                                                   "BIOS update successfully completed. ", true},
                                         // Not reported as success: the block never took the new data.
                                         StuckCase{"never", sim::FlashChip::kForever, 21, 0x80000030,
                                                   "BIOS update failed: flash verification failed. ", false}),
                         [](const testing::TestParamInfo<StuckCase> &i) {
                             return std::string(i.param.name);
                         });

// ---------------------------------------------------------------------------
// The firmware-volume header rule of the read-back

// A BIOS that programs the block and then changes one byte of it, as one
// that rewrites a volume header would.
struct ChangesAByteAfterWriting {
    uint32_t at;
    static void CDECL onSmi(uint8_t command, uint32_t registers[7], void *context)
    {
        sim::SmiRegisters r;
        std::copy(registers, registers + 7, r.value.begin());
        flashSmi().handleSmi(command, r);
        auto *self = static_cast<ChangesAByteAfterWriting *>(context);
        if (command == FLASH_REQ_WRITE)
            flashChip().program(self->at, std::vector<uint8_t>{0x00});
    }
};

struct HeaderCase {
    const char *name;
    uint16_t headerLength;
    uint16_t extendedHeaderOffset; // 0: none
    uint32_t extendedHeaderSize;
    uint32_t changedByte; // offset in the range
    size_t attempts;
};

void PrintTo(const HeaderCase &c, std::ostream *os)
{
    *os << c.name;
}

class VolumeHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(VolumeHeader, IsLeftOutOfTheFirstBlocksReadBack)
{
    const HeaderCase &c = GetParam();
    const uint32_t offset = 0xA40000;
    std::vector<uint8_t> source(2 * kBlock, 0x5A);
    sim::writeLe32(source, 40, 0x4856465F);
    source[48] = uint8_t(c.headerLength);
    source[49] = uint8_t(c.headerLength >> 8);
    source[52] = uint8_t(c.extendedHeaderOffset);
    source[53] = uint8_t(c.extendedHeaderOffset >> 8);
    if (c.extendedHeaderOffset != 0)
        sim::writeLe32(source, c.extendedHeaderOffset + 16, c.extendedHeaderSize);

    ChangesAByteAfterWriting bios{offset + c.changedByte};
    ZlsimSetSmiHandler(FLASH_REQ_ERASE, &ChangesAByteAfterWriting::onSmi, &bios);
    ZlsimSetSmiHandler(FLASH_REQ_WRITE, &ChangesAByteAfterWriting::onSmi, &bios);
    ASSERT_EQ(OpenFlashContext(), FLASH_OK);
    StoreRunState(0, 0);
    FlashBegin();
    WriteRange(offset, source.data(), uint32_t(source.size()));
    FlashEnd();
    CloseFlashContext();
    EXPECT_EQ(writesAt(offset), c.attempts);
    EXPECT_EQ(FlashVerificationFailed(), c.attempts == 21);
}

// Header length 0x48: without an extended header the first 0x60 bytes are not
// compared; with one of 0x30 bytes the first 0x90.
INSTANTIATE_TEST_SUITE_P(
    Rule, VolumeHeader,
    testing::Values(HeaderCase{"inside_the_header", 0x48, 0, 0, 0x5F, 1},
                    HeaderCase{"after_the_header", 0x48, 0, 0, 0x60, 21},
                    HeaderCase{"inside_the_extended_header", 0x48, 0x60, 0x30, 0x8F, 1},
                    HeaderCase{"after_the_extended_header", 0x48, 0x60, 0x30, 0x90, 21},
                    // An extended-header size whose sum with the rest wraps to
                    // 0x10 in 32 bits: the header is longer than the block.
                    HeaderCase{"header_longer_than_the_block", 0x48, 0x60, 0xFFFFFFB0, 0x20, 1}),
    [](const testing::TestParamInfo<HeaderCase> &i) { return std::string(i.param.name); });

// Only the first block of a range is read back without its header.
TEST(VolumeHeader, AppliesToTheRangesFirstBlockOnly)
{
    const uint32_t offset = 0xA40000;
    std::vector<uint8_t> source(2 * kBlock, 0x5A);
    sim::writeLe32(source, 40, 0x4856465F);
    // Header length 0x48 and no extended header.
    source[48] = 0x48;
    source[49] = 0;
    source[52] = 0;
    source[53] = 0;
    ChangesAByteAfterWriting bios{offset + kBlock + 0x10};
    ZlsimSetSmiHandler(FLASH_REQ_ERASE, &ChangesAByteAfterWriting::onSmi, &bios);
    ZlsimSetSmiHandler(FLASH_REQ_WRITE, &ChangesAByteAfterWriting::onSmi, &bios);
    ASSERT_EQ(OpenFlashContext(), FLASH_OK);
    StoreRunState(0, 0);
    FlashBegin();
    WriteRange(offset, source.data(), uint32_t(source.size()));
    CloseFlashContext();
    EXPECT_EQ(writesAt(offset), 1u);
    EXPECT_EQ(writesAt(offset + kBlock), 21u);
}

// ---------------------------------------------------------------------------
// Caller classes

struct CallerCase {
    const char *name;
    uint32_t caller;
    uint32_t flags;
    uint32_t checkResult;               // of ZLFX_check_bios_image
    std::vector<uint8_t> checkVerifies; // verify kinds of the validation
    std::vector<uint8_t> updateVerifies;
    bool writesFlash;
    const char *updateMessage;
};

void PrintTo(const CallerCase &c, std::ostream *os)
{
    *os << c.name;
}

class Caller : public testing::TestWithParam<CallerCase> {};

TEST_P(Caller, DecidesVerificationAndWhoWritesTheFlash)
{
    const CallerCase &c = GetParam();
    std::vector<uint8_t> capsule = capsuleOf(flash());
    ZLFX_caller_id = c.caller;
    SetMessage("untouched");
    EXPECT_EQ(ZLFX_check_bios_image(capsule.data(), callback(), c.flags), c.checkResult);
    if (c.checkResult == FLASH_ERR_CALLER) {
        EXPECT_EQ(message(), "untouched");
        EXPECT_TRUE(secureFlash().requests().empty());
        // Such a caller validates through the update function itself; a
        // caller of 0 cannot (its flags are ignored), so another one uploads.
        ZLFX_caller_id = c.caller == 0 ? 0x1101 : c.caller;
        ASSERT_EQ(ZLFX_update_bios_firmware(capsule.data(), callback(), c.flags | FLAG_VALIDATE_ONLY),
                  FLASH_OK);
        ZLFX_caller_id = c.caller;
    }
    EXPECT_EQ(loadRequests(), 257u);
    EXPECT_EQ(verifyKinds(), c.checkVerifies);
    secureFlash().clearRequests();
    g_notifications.clear();

    EXPECT_EQ(ZLFX_update_bios_firmware(capsule.data(), callback(), c.flags), FLASH_OK);
    EXPECT_EQ(verifyKinds(), c.updateVerifies);
    EXPECT_EQ(loadRequests(), 0u);
    EXPECT_EQ(!flashSmi().requests().empty(), c.writesFlash);
    EXPECT_EQ(!g_notifications.empty(), c.writesFlash);
    EXPECT_EQ(message(), c.updateMessage);
}

const char *const kDone = "BIOS update successfully completed. ";
const char *const kIntegrity = "Image integrity check failed.";

INSTANTIATE_TEST_SUITE_P(
    Classes, Caller,
    testing::Values(CallerCase{"direct", kDirect, 0, FLASH_OK, {2}, {2}, true, kDone},
                    CallerCase{
                        "direct_flash_flag", 0x1101, FLAG_DIRECT_FLASH, FLASH_OK, {4}, {4}, true, kDone},
                    CallerCase{"capsule_only", 0x2E7F, 0, FLASH_OK, {}, {2}, false, kIntegrity},
                    CallerCase{"verify_kind4", 0x4A01, 0, FLASH_OK, {}, {4}, false, kIntegrity},
                    CallerCase{"accept_list", 0x7C10, 0, FLASH_OK, {}, {2}, false, kIntegrity},
                    CallerCase{"unset", 0xFFFFFFFF, 0, FLASH_ERR_CALLER, {}, {2}, false, kIntegrity},
                    // With an identifier of 0 the flags are ignored: FLAG_DIRECT_FLASH
                    // does not make it direct, FLAG_VALIDATE_ONLY does not spare the
                    // update.
                    CallerCase{"zero", 0, FLAG_DIRECT_FLASH, FLASH_ERR_CALLER, {4}, {2}, false, kIntegrity}),
    [](const testing::TestParamInfo<CallerCase> &i) { return std::string(i.param.name); });

TEST(Caller, ZeroIgnoresValidateOnly)
{
    std::vector<uint8_t> capsule = capsuleOf(flash());
    ZLFX_caller_id = 0x1101;
    ASSERT_EQ(ZLFX_update_bios_firmware(capsule.data(), 0, FLAG_VALIDATE_ONLY), FLASH_OK);
    secureFlash().clearRequests();
    ZLFX_caller_id = 0;
    EXPECT_EQ(ZLFX_update_bios_firmware(capsule.data(), 0, FLAG_VALIDATE_ONLY), FLASH_OK);
    EXPECT_EQ(verifyKinds(), std::vector<uint8_t>{2});
    EXPECT_EQ(loadRequests(), 0u);
    EXPECT_TRUE(flashSmi().requests().empty());
    EXPECT_EQ(ZLFX_check_bios_sw_version(), 1u);
}

// ---------------------------------------------------------------------------
// Carrying the board data over: the "BSA_" block and the SICF records

struct BsaCase {
    const char *name;
    uint32_t installedAt; // offset in FV_US_MAIN
    uint32_t installedLength;
    uint32_t imageLength;
    bool carried;
};

void PrintTo(const BsaCase &c, std::ostream *os)
{
    *os << c.name;
}

class BsaCarry : public testing::TestWithParam<BsaCase> {};

TEST_P(BsaCarry, CopiesTheInstalledDataOnlyWhenBothBlocksFit)
{
    const BsaCase &c = GetParam();
    const uint32_t usMain = 0x6A0000, size = 0x40000;
    const uint32_t imageAt = 0x20000;
    // Installed: the volume's first bytes, then the board's block.
    std::vector<uint8_t> installed = flash();
    std::fill(installed.begin() + usMain + 0x1000, installed.begin() + usMain + size, 0x11);
    // Pieces of the tag before the block, across the search's 16-byte steps, are not the tag.
    for (auto [at, text] : {std::pair<uint32_t, const char *>{0x1100, "BSAx"},
                            {0x110F, "B"},
                            {0x111F, "BS"},
                            {0x112C, "BSA"},
                            {0x1130, "_BSA"}})
        std::memcpy(installed.data() + usMain + at, text, std::strlen(text));
    // A lone tag byte right before the block.
    installed[usMain + c.installedAt - 1] = 'B';
    sim::writeLe32(installed, usMain + c.installedAt, 0x5F415342);
    sim::writeLe32(installed, usMain + c.installedAt + 4, c.installedLength);
    flashChip().load(installed);

    std::vector<uint8_t> image = flash();
    std::fill(image.begin() + usMain + 0x1000, image.begin() + usMain + size, 0x22);
    sim::writeLe32(image, usMain + imageAt, 0x5F415342);
    sim::writeLe32(image, usMain + imageAt + 4, c.imageLength);
    std::vector<uint8_t> expected = image;
    if (c.carried) {
        const uint32_t from = usMain + c.installedAt + 8;
        std::copy(installed.begin() + from, installed.begin() + from + c.installedLength,
                  expected.begin() + usMain + imageAt + 8);
    }

    const std::vector<uint8_t> untouched = image;
    ASSERT_EQ(OpenFlashContext(), FLASH_OK);
    // A validation run carries nothing.
    StoreRunState(FLAG_VALIDATE_ONLY, 0);
    CarryBsaBlock(image.data());
    EXPECT_TRUE(image == untouched);
    StoreRunState(0, 0);
    CarryBsaBlock(image.data());
    CloseFlashContext();
    EXPECT_EQ(image != untouched, c.carried);
    EXPECT_TRUE(image == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, BsaCarry,
    testing::Values(BsaCase{"equal", 0x20000, 0x200, 0x200, true},
                    BsaCase{"different", 0x20000, 0x200, 0x1FC, false},
                    // The installed block ends exactly at the volume's end.
                    BsaCase{"ends_at_the_volume_end", 0x3FF00, 0xF8, 0xF8, true},
                    // The installed length runs past FV_US_MAIN (and the
                    // image's, equal to it, would too).
                    BsaCase{"past_the_volume", 0x3FF00, 0xF9, 0xF9, false},
                    BsaCase{"image_block_past_the_volume", 0x1000, 0x20000, 0x20000, false},
                    // The tag in the volume's last four bytes leaves no room for its length.
                    BsaCase{"tag_in_the_last_four_bytes", 0x3FFFC, 0, 0, false},
                    BsaCase{"length_that_wraps", 0x20000, 0xFFFFFFF8, 0xFFFFFFF8, false}),
    [](const testing::TestParamInfo<BsaCase> &i) { return std::string(i.param.name); });

// A SICF block: the 8-byte header, then records of tag, length and padded
// payload; 0xFF after the last.
struct Record {
    uint32_t tag;
    uint32_t length;      // as stored
    uint32_t payloadSize; // bytes that follow (padded), may differ from length
};

std::vector<uint8_t> sicfBlock(const std::vector<Record> &records, uint8_t fill)
{
    std::vector<uint8_t> b(0x4000, 0xFF);
    sim::writeLe32(b, 0, 0x43495324);
    sim::writeLe32(b, 4, 1);
    size_t at = 8;
    for (const Record &r : records) {
        sim::writeLe32(b, at, r.tag);
        sim::writeLe32(b, at + 4, r.length);
        at += 8;
        for (uint32_t i = 0; i < r.payloadSize && at < b.size(); i++)
            b[at++] = uint8_t(fill + i);
    }
    return b;
}

constexpr uint32_t kSicf = 0x46434953;
constexpr uint32_t kSsn = 0x5F4E5353;
constexpr uint32_t kMac = 0x5F43414D;

struct SicfCase {
    const char *name;
    std::vector<Record> installed;
    std::vector<Record> image;
    bool merged;
};

void PrintTo(const SicfCase &c, std::ostream *os)
{
    *os << c.name;
}

class SicfMerge : public testing::TestWithParam<SicfCase> {};

TEST_P(SicfMerge, TakesOnlyTheImagesRecordAndNeverRunsPastTheBlock)
{
    const SicfCase &c = GetParam();
    const uint32_t at = sim::kSicfBlockOffset;
    const std::vector<uint8_t> installedBlock = sicfBlock(c.installed, 0x40);
    std::vector<uint8_t> installed = flash();
    std::copy(installedBlock.begin(), installedBlock.end(), installed.begin() + at);
    sim::writeLe32(installed, at + 4, 7); // the installed header is the one that stays
    flashChip().load(installed);
    std::vector<uint8_t> image = flash();
    const std::vector<uint8_t> imageBlock = sicfBlock(c.image, 0x80);
    std::copy(imageBlock.begin(), imageBlock.end(), image.begin() + at);
    const std::vector<uint8_t> before = image;

    // Expected merge, record by record: the installed header, the installed
    // records but "SICF", the image's "SICF" record.
    std::vector<uint8_t> merged(0x4000, 0xFF);
    std::copy(installed.begin() + at, installed.begin() + at + 8, merged.begin());
    size_t out = 8, in = 8;
    for (const Record &r : c.installed) {
        size_t n = 8 + r.payloadSize;
        if (r.tag != kSicf && c.merged) {
            std::copy(installed.begin() + at + in, installed.begin() + at + in + n, merged.begin() + out);
            out += n;
        }
        in += n;
    }
    in = 8;
    for (const Record &r : c.image) {
        size_t n = 8 + r.payloadSize;
        if (r.tag == kSicf && c.merged) {
            std::copy(image.begin() + at + in, image.begin() + at + in + n, merged.begin() + out);
            break;
        }
        in += n;
    }

    ASSERT_EQ(OpenFlashContext(), FLASH_OK);
    StoreRunState(0, 0);
    const size_t allocations = liveAllocations();
    EXPECT_EQ(MergeSicfBlock(image.data()), c.merged);
    EXPECT_EQ(liveAllocations(), allocations);
    CloseFlashContext();
    if (c.merged) {
        std::vector<uint8_t> expected = before;
        std::copy(merged.begin(), merged.end(), expected.begin() + at);
        EXPECT_TRUE(image == expected);
    } else {
        EXPECT_TRUE(image == before) << "the image changed although nothing was merged";
    }
    EXPECT_TRUE(flash() == installed);
}

INSTANTIATE_TEST_SUITE_P(
    Records, SicfMerge,
    testing::Values(
        SicfCase{"board_records_and_new_record",
                 {{kSsn, 18, 20}, {kMac, 6, 8}, {kSicf, 10, 12}},
                 {{kSsn, 14, 16}, {kSicf, 9, 12}},
                 true},
        // Board records after an installed "SICF" record are kept as well.
        SicfCase{
            "board_record_after_the_installed_sicf", {{kSicf, 4, 4}, {kMac, 6, 8}}, {{kSicf, 5, 8}}, true},
        SicfCase{"no_sicf_in_the_image", {{kSsn, 4, 4}}, {{kSsn, 4, 4}}, false},
        // The merged records fill the block to its last byte.
        SicfCase{"exactly_fits",
                 {{kSsn, 0x3000, 0x3000}},
                 {{kSicf, 0x4000 - 8 - 0x3008 - 8, 0x4000 - 8 - 0x3008 - 8}},
                 true},
        SicfCase{"does_not_fit", {{kSsn, 0x3000, 0x3000}}, {{kSicf, 0x1000, 0x1000}}, false},
        // Lengths read from the flash or the image that run past the block,
        // or that rounded up in 32 bits would wrap to a record of 8 bytes.
        SicfCase{"installed_length_past_the_block", {{kSsn, 0x4000, 0x10}}, {{kSicf, 4, 4}}, false},
        SicfCase{"installed_length_wraps", {{kSsn, 0xFFFFFFFD, 0}}, {{kSicf, 4, 4}}, false},
        SicfCase{"image_record_past_the_block", {{kSsn, 4, 4}}, {{kSicf, 0x3FF9, 0x10}}, false},
        SicfCase{"image_length_wraps_before_its_sicf",
                 {{kSsn, 4, 4}},
                 {{kMac, 0xFFFFFFFD, 0}, {kSicf, 4, 4}},
                 false}),
    [](const testing::TestParamInfo<SicfCase> &i) { return std::string(i.param.name); });

// In a full update a SICF block that cannot be merged is not written: the
// installed block stays.
TEST(SicfMerge, UnmergeableBlockIsNotWritten)
{
    const uint32_t at = sim::kSicfBlockOffset;
    std::vector<uint8_t> installed = flash();
    sim::writeLe32(installed, at + 8 + 4, 0x10000); // the first installed record's length
    flashChip().load(installed);
    std::vector<uint8_t> capsule = capsuleOf(rom(sim::RomVariant::Capsule));
    ToolRun run = runAsTool(capsule);
    EXPECT_EQ(run.check, FLASH_OK);
    EXPECT_EQ(run.countAfterCheck, 2769u);
    EXPECT_EQ(run.update, FLASH_OK);
    const std::vector<uint8_t> now = flash();
    EXPECT_TRUE(std::equal(now.begin() + at, now.begin() + at + 0x4000, installed.begin() + at));
    for (uint32_t b = at; b < at + 0x4000; b += kBlock)
        EXPECT_EQ(writesAt(b), 0u);
}

// ---------------------------------------------------------------------------
// The update writes only the capsule its check uploaded

// Whatever the tool passes to the update besides the buffer its check
// uploaded (the same buffer changed afterwards, another capsule signed with
// the same key, no check at all) is refused as a failed verification before
// the first flash request, and the flash is left as it was.
TEST(VerifiedCapsule, UpdateOfAnotherCapsuleIsRefusedBeforeAnyFlashRequest)
{
    struct Case {
        const char *name;
        bool check;
        std::function<void(std::vector<uint8_t> &)> change;
    };
    const std::vector<uint8_t> newer = capsuleOf(rom(sim::RomVariant::Newer));
    // The process starts without a kept capsule, so the case without a
    // check comes first.
    const Case cases[] = {
        {"no check before the update", false, [](std::vector<uint8_t> &) {}},
        {"one byte of FV_MAIN changed after the check", true,
         [](std::vector<uint8_t> &c) { c[sim::capsule::kHeaderSize + 0x960010] ^= 0x01; }},
        {"the last byte changed", true, [](std::vector<uint8_t> &c) { c.back() ^= 0x80; }},
        {"a header byte the library does not read changed", true,
         [](std::vector<uint8_t> &c) { c[20] ^= 0x01; }},
        {"another signed capsule", true, [&](std::vector<uint8_t> &c) { c = newer; }},
    };
    const std::vector<uint8_t> installed = flash();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> capsule = capsuleOf(rom(sim::RomVariant::DifferentEverywhere));
        ZLFX_caller_id = kDirect;
        if (c.check) {
            ASSERT_EQ(ZLFX_check_bios_image(capsule.data(), callback(), 0), FLASH_OK);
        }
        c.change(capsule);
        g_notifications.clear();
        EXPECT_EQ(ZLFX_update_bios_firmware(capsule.data(), callback(), 0), FLASH_ERR_VERIFY);
        EXPECT_EQ(message(), "Security verification failed.");
        EXPECT_TRUE(flashSmi().requests().empty());
        EXPECT_TRUE(g_notifications.empty());
        EXPECT_TRUE(flash() == installed);
        EXPECT_EQ(cmos().byte(0x6E), 0);
    }
}

// A tool that follows the calling order sees no change, also when it runs
// the same update again; and a failed check leaves nothing an update could
// use.
TEST(VerifiedCapsule, CallingOrderIsUnchangedAndAFailedCheckKeepsNothing)
{
    std::vector<uint8_t> capsule = capsuleOf(rom(sim::RomVariant::Newer));
    ToolRun run = runAsTool(capsule);
    EXPECT_EQ(run.check, FLASH_OK);
    EXPECT_EQ(run.update, FLASH_OK);
    EXPECT_TRUE(flash() == expectedAfterUpdate(sim::RomVariant::Newer));
    // The update's changes to the image (carried board data, merged SICF
    // block) reached the tool's buffer, so the same buffer updates again.
    EXPECT_EQ(ZLFX_update_bios_firmware(capsule.data(), 0, 0), FLASH_OK);
    EXPECT_TRUE(flash() == expectedAfterUpdate(sim::RomVariant::Newer));

    // A capsule the BIOS does not take (signed with another key) fails its
    // check; the capsule uploaded before it is no longer the update's.
    std::vector<uint8_t> unsigned_ = sim::capsule::wrapRomImage(rom(sim::RomVariant::Newer));
    EXPECT_EQ(ZLFX_check_bios_image(unsigned_.data(), 0, 0), FLASH_ERR_VERIFY);
    flashSmi().clearRequests();
    EXPECT_EQ(ZLFX_update_bios_firmware(capsule.data(), 0, 0), FLASH_ERR_VERIFY);
    EXPECT_TRUE(flashSmi().requests().empty());
}

// A capsule caller's update writes nothing: the BIOS flashes the capsule it
// verified, whatever the tool's buffer holds by then.
TEST(VerifiedCapsule, CapsuleCallersUpdateIsNotComparedAsItWritesNothing)
{
    std::vector<uint8_t> capsule = capsuleOf(rom(sim::RomVariant::Newer));
    ZLFX_caller_id = CALLER_CAPSULE_ONLY;
    ASSERT_EQ(ZLFX_check_bios_image(capsule.data(), 0, 0), FLASH_OK);
    capsule[sim::capsule::kHeaderSize + 0x960010] ^= 0x01;
    EXPECT_EQ(ZLFX_update_bios_firmware(capsule.data(), 0, 0), FLASH_OK);
    EXPECT_EQ(message(), "Image integrity check failed.");
    EXPECT_TRUE(flashSmi().requests().empty());
}

// ---------------------------------------------------------------------------
// Read-back

TEST(ReadBack, IsRefusedUnderSecureFlash)
{
    std::vector<uint8_t> buffer(0x1000000, 0xA5);
    uint32_t size = 0x1000000 + 1;
    EXPECT_EQ(ZLFX_get_bios_image(buffer.data(), &size), 0x80001004u);
    EXPECT_EQ(message(), "BIOS backup is not supported due to security policy.");
    EXPECT_EQ(size, 0x1000001u);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xA5; }));
    EXPECT_TRUE(flashSmi().requests().empty());
    EXPECT_EQ(mapsAt(0xFF000000), 1u);
    EXPECT_EQ(liveAllocationSizes(), std::vector<uint64_t>{4096});
}

TEST(ReadBack, ShortBufferIsRefusedBeforeAnything)
{
    std::vector<uint8_t> buffer(0xFFFFFF, 0xA5);
    uint32_t size = 0xFFFFFF;
    EXPECT_EQ(ZLFX_get_bios_image(buffer.data(), &size), 0x80000021u);
    EXPECT_EQ(message(), "Incorrect bios size in DMI.");
    EXPECT_EQ(size, 0xFFFFFFu);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xA5; }));
    EXPECT_EQ(mapsAt(0xFF000000), 0u);

    // No buffer, or no size, is a buffer too small: nothing is read or written.
    uint32_t whole = 0x1000000;
    EXPECT_EQ(ZLFX_get_bios_image(nullptr, &whole), 0x80000021u);
    EXPECT_EQ(whole, 0x1000000u);
    EXPECT_EQ(ZLFX_get_bios_image(buffer.data(), nullptr), 0x80000021u);
    EXPECT_EQ(mapsAt(0xFF000000), 0u);
}

// On a board without secure flash the installed image comes back, framed by
// begin and end requests even after a validation call stored its flags and
// callback.
TEST(ReadBack, ReadsTheInstalledImageWithoutSecureFlash)
{
    sim::Json profile = board().profile();
    profile.erase("secureFlash");
    sim::boot(profile, "without secure flash");
    ZLFX_caller_id = kDirect;
    std::vector<uint8_t> capsule = capsuleOf(flash());
    EXPECT_EQ(ZLFX_check_bios_image(capsule.data(), callback(), 0), FLASH_ERR_VERIFY);

    std::vector<uint8_t> buffer(0x1000000, 0xA5);
    uint32_t size = 0x2000000;
    g_notifications.clear();
    EXPECT_EQ(ZLFX_get_bios_image(buffer.data(), &size), FLASH_OK);
    // The read-back takes no callback: the one the check stored (which the
    // tool may have released since) is not called.
    EXPECT_TRUE(g_notifications.empty());
    EXPECT_EQ(message(), "Image read successfully completed.");
    EXPECT_EQ(size, 0x1000000u);
    EXPECT_TRUE(buffer == flash());
    using S = sim::FlashSmi;
    EXPECT_EQ(flashRequests(), (std::vector<FlashRequest>{{S::kBegin, 0, 0, 0}, {S::kEnd, 0, 0, 0}}));
    // A second read-back leaves no more behind than the first.
    const size_t mappings = liveMappings();
    EXPECT_EQ(ZLFX_get_bios_image(buffer.data(), &size), FLASH_OK);
    EXPECT_EQ(liveMappings(), mappings);
    EXPECT_EQ(liveAllocationSizes(), std::vector<uint64_t>{4096});
}

// ---------------------------------------------------------------------------
// The built library's four functions, found by name.

TEST(Deliverable, ExportsTheFourFunctions)
{
    void *lib = dlopen(ZL_FLASH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Version = uint32_t(CDECL *)();
    using Check = uint32_t(CDECL *)(uint8_t *, uintptr_t, uint32_t);
    using Read = uint32_t(CDECL *)(uint8_t *, uint32_t *);
    auto version = reinterpret_cast<Version>(dlsym(lib, "ZLFX_check_bios_sw_version"));
    auto check = reinterpret_cast<Check>(dlsym(lib, "ZLFX_check_bios_image"));
    auto update = reinterpret_cast<Check>(dlsym(lib, "ZLFX_update_bios_firmware"));
    auto read = reinterpret_cast<Read>(dlsym(lib, "ZLFX_get_bios_image"));
    auto *libMessage = static_cast<const char *>(dlsym(lib, "ZLFX_message"));
    auto *libCaller = static_cast<uint32_t *>(dlsym(lib, "ZLFX_caller_id"));
    auto *libCount = static_cast<uint32_t *>(dlsym(lib, "ZLFX_block_count"));
    ASSERT_TRUE(version && check && update && read && libMessage && libCaller && libCount);

    EXPECT_EQ(version(), 1u);
    std::vector<uint8_t> capsule = capsuleOf(flash());
    EXPECT_EQ(check(capsule.data(), 0, 0), FLASH_ERR_CALLER); // the caller is not set yet
    *libCaller = kDirect;
    EXPECT_EQ(check(capsule.data(), 0, 0), FLASH_OK);
    EXPECT_EQ(*libCount, 2773u);
    EXPECT_STREQ(libMessage, "Image validation sucessfully completed. ");
    EXPECT_EQ(update(capsule.data(), 0, 0), FLASH_OK);
    EXPECT_STREQ(libMessage, "BIOS update successfully completed. ");
    uint32_t size = 0x1000000;
    std::vector<uint8_t> buffer(size);
    EXPECT_EQ(read(buffer.data(), &size), 0x80001004u);
    dlclose(lib);
}

// ---------------------------------------------------------------------------
// Power loss: the board's power goes off after the k-th flash request of an
// update; the board boots from what was left (its saved profile, flash image
// and CMOS) and a new update runs from there. Each run is a process of its
// own, as it would be after a reboot, so the library starts afresh.

// Runs `work` in a child process; its exit status.
int inChild(const std::function<int()> &work)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        _exit(work());
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        std::fprintf(stderr, "a run's process ended on signal %d\n", WTERMSIG(status));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Boots the board (the default one for no profile), runs the tool's two calls
// with the power cut after `cutAfter` flash requests (0: none) and saves the
// board. 0 when the update returned `expected`.
int updateAndSave(const std::string &profile, sim::RomVariant variant, uint64_t cutAfter, uint32_t expected,
                  const std::string &savedAs)
{
    try {
        if (profile.empty())
            sim::bootDefault();
        else
            sim::bootFromFile(profile);
        if (cutAfter != 0)
            flashSmi().cutPowerAfter(cutAfter);
        std::vector<uint8_t> capsule = capsuleOf(rom(variant));
        ToolRun run = runAsTool(capsule);
        board().saveProfile(savedAs);
        if (run.check != FLASH_OK)
            return 2;
        return run.update == expected ? 0 : 3;
    } catch (...) {
        return 4;
    }
}

TEST(PowerLoss, InterruptedUpdateLeavesItsMarkersAndTheNextOneCompletes)
{
    const fs::path dir = fs::temp_directory_path() / ("zlflash-power-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const sim::RomVariant newer = sim::RomVariant::DifferentEverywhere;

    // Where the requests of an uninterrupted update go.
    const std::string surveyFile = (dir / "survey.txt").string();
    ASSERT_EQ(inChild([&] {
                  int r = updateAndSave("", newer, 0, FLASH_OK, (dir / "survey.json").string());
                  std::ofstream out(surveyFile);
                  for (const FlashRequest &q : flashRequests())
                      out << int(q.code) << ' ' << q.offset << '\n';
                  return r;
              }),
              0);
    std::vector<FlashRequest> survey;
    {
        std::ifstream in(surveyFile);
        int code;
        uint32_t offset;
        while (in >> code >> offset)
            survey.push_back({uint8_t(code), offset, 0, 0});
    }
    auto firstAt = [&](uint8_t code, uint32_t lo, uint32_t hi) -> uint64_t {
        for (size_t i = 0; i < survey.size(); i++) {
            if (survey[i].code == code && survey[i].offset >= lo && survey[i].offset < hi)
                return i + 1;
        }
        ADD_FAILURE() << "no request " << int(code) << " in [" << lo << ", " << hi << ")";
        return 1;
    };
    using S = sim::FlashSmi;
    uint64_t signature = 0;
    for (size_t i = 0; i < survey.size(); i++) {
        if (survey[i].code == S::kWrite && survey[i].offset == 0x6A0028)
            signature = i + 1;
    }
    ASSERT_NE(signature, 0u);

    // Without power no block written after the cut reads back as written.
    struct Cut {
        const char *when;
        uint64_t afterRequest;
        uint32_t result;
        uint8_t cmosUpdateState;
        bool signatureErased;
    };
    const Cut cuts[] = {
        {"while NVRAM is erased", firstAt(S::kErase, 0x500000, 0x560000) + 1, FLASH_ERR_FLASH_VERIFY, 0x00,
         false},
        {"after FV_US_MAIN's first block", firstAt(S::kWrite, 0x6A0000, 0x6A1000), FLASH_ERR_FLASH_VERIFY,
         0x5A, true},
        {"inside FV_MAIN", firstAt(S::kWrite, 0x6E0000, 0xCC0000) + 40, FLASH_ERR_FLASH_VERIFY, 0x5A, true},
        {"inside NVRAM", firstAt(S::kWrite, 0x500000, 0x530000), FLASH_ERR_FLASH_VERIFY, 0x5A, true},
        // Every block was verified, but the signature did not take: the
        // volume stays invalid, so the run must not report success.
        {"before the signature", signature - 1, FLASH_ERR_FLASH_VERIFY, 0x5A, true},
        // Only the end request is lost: every block was verified.
        {"after the signature", signature, FLASH_OK, 0x5A, false},
    };
    const std::vector<uint8_t> expected = expectedAfterUpdate(newer);
    for (const Cut &cut : cuts) {
        SCOPED_TRACE(cut.when);
        const std::string cutProfile = (dir / "cut.json").string(),
                          doneProfile = (dir / "done.json").string();
        ASSERT_EQ(inChild([&] { return updateAndSave("", newer, cut.afterRequest, cut.result, cutProfile); }),
                  0);
        sim::bootFromFile(cutProfile);
        EXPECT_EQ(cmos().byte(0x6E), cut.cmosUpdateState);
        const uint32_t sig = sim::readLe32(flash(), 0x6A0028);
        EXPECT_EQ(sig == 0xFFFFFFFF, cut.signatureErased) << std::hex << sig;

        ASSERT_EQ(inChild([&] { return updateAndSave(cutProfile, newer, 0, FLASH_OK, doneProfile); }), 0);
        sim::bootFromFile(doneProfile);
        EXPECT_EQ(cmos().byte(0x6E), 0);
        EXPECT_TRUE(flash() == expected)
            << "the second update did not leave the new image with the board data";
    }
    fs::remove_all(dir);
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Power loss everywhere: the power goes off after the k-th flash request of an
// update (check, then update, of one capsule on the default board); the board
// boots from what the cut left and the tool runs the same capsule again, which
// may be cut off in its turn, and so on; then one run has its power to the
// end. That last run must leave exactly the new image with the board's data
// carried over and CMOS 0x6E cleared, or, where the board's own data was
// already gone before the first of these runs (erased by an earlier library's
// interrupted update), the new image without it and the loss reported by a
// run that wrote everything. Never a loss nobody reported, and no run may
// report success unless the flash holds the whole new image.

// Exit codes of a sweep worker (one case): the outcome in bits 4-5, a failure
// code in bits 0-3, or 0xFF for an exception.
enum Failure : int {
    kCutRunClaimedSuccess = 1,
    kCheckFailed = 2,
    kFinalResult = 3,
    kFinalImage = 4,
    kFinalMarker = 5,
    kFinalMessage = 6,
    kCutRunClaimedLoss = 7,
};
enum Outcome : int { kExact = 1, kReportedLoss = 2, kSilentLoss = 3 };
constexpr int kFailureMask = 0x0F;
constexpr int kOutcomeShift = 4;

// The board's flash as the chip holds it, without a copy.
std::span<const uint8_t> chipContents()
{
    return flashChip().contents();
}

bool chipHolds(const std::vector<uint8_t> &image)
{
    return std::equal(image.begin(), image.end(), chipContents().begin(), chipContents().end());
}

// The image the last run must leave when some board data was gone before it
// (BOARD_DATA_LOST_* bits): the new firmware without what was lost (the SICF
// block keeps the image's header and "SICF" record; the "BSA_" block the
// capsule's own data).
using RomEdit = void (*)(std::vector<uint8_t> &);

// The capsule of a variant's ROM image with `edit` (none: null) made to it.
std::vector<uint8_t> editedCapsule(sim::RomVariant variant, RomEdit edit)
{
    std::vector<uint8_t> image = rom(variant);
    if (edit != nullptr)
        edit(image);
    return capsuleOf(image);
}

std::vector<uint8_t> expectedAfterLoss(sim::RomVariant variant, RomEdit edit, uint32_t lost)
{
    std::vector<uint8_t> image = expectedAfterUpdate(variant);
    sim::RomOptions o = sim::romOptions(variant);
    o.boardRecords.clear();
    const std::vector<uint8_t> fresh = sim::buildRomImage(o);
    if ((lost & BOARD_DATA_LOST_SICF) != 0)
        std::copy(fresh.begin() + sim::kSicfBlockOffset,
                  fresh.begin() + sim::kSicfBlockOffset + sim::kSicfBlockSize,
                  image.begin() + sim::kSicfBlockOffset);
    if ((lost & BOARD_DATA_LOST_BSA) != 0)
        std::copy(fresh.begin() + sim::kBsaBlockOffset,
                  fresh.begin() + sim::kBsaBlockOffset + sim::kBsaHeaderSize + sim::kBsaDataSize,
                  image.begin() + sim::kBsaBlockOffset);
    // The capsule's change, made to whichever SICF block the run leaves.
    if (edit != nullptr)
        edit(image);
    return image;
}

const char *lossMessage(uint32_t lost)
{
    return lost == BOARD_DATA_LOST_SICF  ? MESSAGE_LOST_BOARD_RECORDS
           : lost == BOARD_DATA_LOST_BSA ? MESSAGE_LOST_BOARD_DATA
                                         : MESSAGE_LOST_BOARD_RECORDS_AND_DATA;
}

// What the runs of a case may leave: index 0 the exact image, 1-3 the image
// without the lost data of BOARD_DATA_LOST_* bits 1-3.
struct SweepExpectations {
    std::vector<uint8_t> images[4];
};

// The image's "SICF" record grown to 0x3700 bytes of payload (records before
// it as they are), so that the merged block takes the block's last 4 KiB and
// no rescue fits there.
void growSicfRecord(std::vector<uint8_t> &image)
{
    const size_t block = sim::kSicfBlockOffset;
    for (size_t at = block + sim::kSicfHeaderSize; at + 8 <= block + sim::kSicfBlockSize;) {
        const uint32_t tag = sim::readLe32(image, at);
        if (tag == sim::kSicfEndTag)
            break;
        const uint32_t length = sim::readLe32(image, at + 4);
        if (tag == sim::kSicfRecordTag) {
            const uint32_t grown = 0x3700;
            const size_t end = at + 8 + grown;
            sim::writeLe32(image, at + 4, grown);
            for (uint32_t i = 0; i < grown; i++)
                image.at(at + 8 + i) = uint8_t(0x5A ^ i);
            std::fill(image.begin() + end, image.begin() + block + sim::kSicfBlockSize, 0xFF);
            return;
        }
        at += 8 + ((length + 3) & ~3u);
    }
    throw std::runtime_error("no SICF record to grow");
}

// The board data a case starts without, as an earlier library's interrupted
// update left it: the chunk erased, CMOS 0x6E at 0x5A (0: the default board).
void loseBoardData(uint32_t lost)
{
    if (lost == 0)
        return;
    std::vector<uint8_t> image(chipContents().begin(), chipContents().end());
    if ((lost & BOARD_DATA_LOST_SICF) != 0)
        std::fill_n(image.begin() + sim::kSicfBlockOffset, 0x1000, 0xFF);
    if ((lost & BOARD_DATA_LOST_BSA) != 0)
        std::fill_n(image.begin() + sim::kBsaBlockOffset, 0x1000, 0xFF);
    flashChip().load(image);
    cmos().setByte(0x6E, 0x5A);
}

// One case: a run cut after each of `cuts` in turn, then one with its power,
// each in a process of its own (forked from the worker) as after a reboot, so
// that the library starts afresh and its changes to the capsule stay in that
// process. The worker is forked from a process that has booted the default
// board and never called the library. Returns the worker's exit code.
int sweepCase(std::vector<uint8_t> &capsule, const SweepExpectations &expected, uint32_t startLost,
              const std::vector<uint64_t> &cuts, const std::string &profile)
{
    bool reported = false;
    for (size_t i = 0; i < cuts.size(); i++) {
        int code = inChild([&] {
            try {
                if (i == 0)
                    loseBoardData(startLost);
                else
                    sim::bootFromFile(profile);
                flashSmi().cutPowerAfter(cuts[i]);
                ToolRun run = runAsTool(capsule);
                board().saveProfile(profile);
                if (run.check != FLASH_OK)
                    return int(kCheckFailed);
                // A run that says it is done has written the whole image.
                if (run.update == FLASH_OK && !chipHolds(expected.images[0]))
                    return int(kCutRunClaimedSuccess);
                if (run.update == FLASH_ERR_BOARD_DATA_LOST) {
                    for (uint32_t lost = 1; lost < 4; lost++) {
                        if (chipHolds(expected.images[lost]) && message() == lossMessage(lost))
                            return 0x40;
                    }
                    return int(kCutRunClaimedLoss);
                }
                return 0;
            } catch (...) {
                return 0xFF;
            }
        });
        if (code == 0x40)
            reported = true;
        else if (code != 0)
            return code;
    }
    return inChild([&] {
        try {
            if (cuts.empty())
                loseBoardData(startLost);
            else
                sim::bootFromFile(profile);
            ToolRun run = runAsTool(capsule);
            if (run.check != FLASH_OK)
                return int(kCheckFailed);
            if (cmos().byte(0x6E) != 0)
                return int(kFinalMarker);
            if (run.update == FLASH_OK) {
                if (chipHolds(expected.images[0]))
                    return kExact << kOutcomeShift;
                for (uint32_t lost = 1; lost < 4; lost++) {
                    if (chipHolds(expected.images[lost]))
                        return (reported ? kReportedLoss : kSilentLoss) << kOutcomeShift;
                }
                return int(kFinalImage);
            }
            if (run.update != FLASH_ERR_BOARD_DATA_LOST) {
                std::fprintf(stderr, "the last run's update returned 0x%X (%s)\n", run.update, ZLFX_message);
                return int(kFinalResult);
            }
            for (uint32_t lost = 1; lost < 4; lost++) {
                if (chipHolds(expected.images[lost]))
                    return message() == lossMessage(lost) ? kReportedLoss << kOutcomeShift
                                                          : int(kFinalMessage);
            }
            return int(kFinalImage);
        } catch (...) {
            return 0xFF;
        }
    });
}

#ifdef ZL_POWER_SWEEP_SAMPLE
constexpr uint64_t kSweepSample = ZL_POWER_SWEEP_SAMPLE;
#else
constexpr uint64_t kSweepSample = 1;
#endif

// A byte of FV_US_MAIN's free space in the chunk of the "BSA_" block, so
// that the update rewrites that chunk.
void changeBsaChunk(std::vector<uint8_t> &image)
{
    image.at(sim::kBsaBlockOffset + 0xF00) = 0x00;
}

// The flash requests of one uninterrupted update of `capsule` on the board
// that a run cut after each of `cuts` left (the default board when none), in
// order: code and offset.
std::vector<std::pair<int, uint32_t>> surveyRequests(const fs::path &dir, const std::vector<uint8_t> &capsule,
                                                     uint32_t startLost, const std::vector<uint64_t> &cuts)
{
    const std::string surveyFile = (dir / "survey.txt").string();
    const std::string profile = (dir / "survey.json").string();
    // Each run in a process of its own, as after a reboot.
    for (size_t i = 0; i <= cuts.size(); i++) {
        EXPECT_EQ(inChild([&] {
                      try {
                          sim::bootDefault();
                          if (i == 0)
                              loseBoardData(startLost);
                          else
                              sim::bootFromFile(profile);
                          flashSmi().cutPowerAfter(i < cuts.size() ? cuts[i] : 0);
                          std::vector<uint8_t> copy = capsule;
                          ToolRun run = runAsTool(copy);
                          board().saveProfile(profile);
                          std::ofstream out(surveyFile);
                          for (const FlashRequest &q : flashRequests())
                              out << int(q.code) << ' ' << q.offset << '\n';
                          return run.check == FLASH_OK ? 0 : 1;
                      } catch (const std::exception &e) {
                          std::fprintf(stderr, "survey: %s\n", e.what());
                          return 2;
                      }
                  }),
                  0);
    }
    std::vector<std::pair<int, uint32_t>> survey;
    std::ifstream in(surveyFile);
    int code;
    uint32_t offset;
    while (in >> code >> offset)
        survey.emplace_back(code, offset);
    return survey;
}

// The requests k (1-based) that erase a chunk holding board data: the SICF
// block's first, the "BSA_" block's, and the rescue's.
std::vector<uint64_t> boardDataErases(const std::vector<std::pair<int, uint32_t>> &survey)
{
    std::vector<uint64_t> windows;
    for (uint64_t i = 0; i < survey.size(); i++) {
        if (survey[i].first == sim::FlashSmi::kErase &&
            (survey[i].second == sim::kSicfBlockOffset || survey[i].second == sim::kBsaBlockOffset ||
             survey[i].second == sim::kSicfBlockOffset + sim::kSicfBlockSize - 0x1000))
            windows.push_back(i + 1);
    }
    return windows;
}

struct SweepCounts {
    size_t cases = 0, exact = 0, reported = 0, silent = 0;
};

// Runs the cases in parallel, each worker a process with its own files, and
// checks every outcome: exact or a reported loss as `lossExpected` says,
// never a failure or a silent loss.
SweepCounts runSweep(const fs::path &dir, std::vector<uint8_t> &capsule, const SweepExpectations &expected,
                     uint32_t startLost, const std::vector<std::vector<uint64_t>> &cases,
                     bool lossReportable = false)
{
    sim::bootDefault();
    const unsigned workers = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
    std::map<pid_t, size_t> running;
    std::map<size_t, int> outcome;
    size_t next = 0;
    while (next < cases.size() || !running.empty()) {
        while (next < cases.size() && running.size() < workers) {
            const size_t c = next++;
            const std::string profile = (dir / ("case-" + std::to_string(c) + ".json")).string();
            fflush(nullptr);
            pid_t pid = fork();
            if (pid == 0)
                _exit(sweepCase(capsule, expected, startLost, cases[c], profile));
            running[pid] = c;
        }
        int status = 0;
        pid_t done = waitpid(-1, &status, 0);
        auto it = running.find(done);
        if (it == running.end())
            continue;
        outcome[it->second] = WIFEXITED(status) ? WEXITSTATUS(status) : 0xFF;
        // The profile and the 16 MiB image saved beside it.
        for (const char *suffix : {".json", ".flash.bin", ".json.flash.bin"})
            fs::remove(dir / ("case-" + std::to_string(it->second) + suffix));
        running.erase(it);
    }
    SweepCounts counts;
    for (const auto &[c, code] : outcome) {
        std::string cuts;
        for (uint64_t k : cases[c])
            cuts += " " + std::to_string(k);
        counts.cases++;
        const int failure = code == 0xFF ? 0xFF : code & kFailureMask;
        EXPECT_EQ(failure, 0) << "cuts after requests" << cuts << " (code 0x" << std::hex << code << ")";
        if (failure != 0)
            continue;
        const int result = code >> kOutcomeShift;
        counts.exact += result == kExact;
        counts.reported += result == kReportedLoss;
        counts.silent += result == kSilentLoss;
        EXPECT_NE(result, kSilentLoss) << "cuts after requests" << cuts << ": board data lost without a word";
        // Board data the cuts never had is kept whatever they erased, where
        // the flash has room to keep it.
        if (!lossReportable) {
            EXPECT_EQ(result, startLost == 0 ? kExact : kReportedLoss) << "cuts after requests" << cuts;
        }
    }
    return counts;
}

struct SweepCase {
    const char *name;
    sim::RomVariant variant;
    // 0: every k from 1 to the last request; else every stride-th k, with
    // both ends and every erase of a chunk holding board data.
    uint64_t stride;
    // A change to the capsule's ROM image outside the board's data.
    RomEdit edit = nullptr;
};

void PrintTo(const SweepCase &c, std::ostream *os)
{
    *os << c.name;
}

fs::path sweepFolder(const char *what)
{
    // Each cut saves a 16 MiB flash image: memory, where there is a memory
    // file system, rather than the disk.
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path dir = base / (std::string("zlflash-") + what + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

SweepExpectations expectationsFor(sim::RomVariant variant, RomEdit edit)
{
    SweepExpectations expected;
    for (uint32_t lost = 0; lost < 4; lost++)
        expected.images[lost] = expectedAfterLoss(variant, edit, lost);
    return expected;
}

// The cut points of a sweep over a run of `total` requests: all of them, or
// every stride-th with both ends and `always`.
std::vector<uint64_t> cutPoints(uint64_t total, uint64_t stride, const std::vector<uint64_t> &always)
{
    std::vector<uint64_t> ks;
    for (uint64_t k = 1; k <= total; k++) {
        const bool edge = k <= 8 || k + 8 > total;
        if (stride <= 1 || edge || k % stride == 0 ||
            std::find(always.begin(), always.end(), k) != always.end())
            ks.push_back(k);
    }
    return ks;
}

class PowerLossSweep : public testing::TestWithParam<SweepCase> {};

TEST_P(PowerLossSweep, EveryCutIsCompletedByRunningTheSameCapsuleAgain)
{
    const SweepCase &c = GetParam();
    const fs::path dir = sweepFolder("sweep");
    std::vector<uint8_t> capsule = editedCapsule(c.variant, c.edit);

    // Where the requests of an uninterrupted update go.
    const std::vector<std::pair<int, uint32_t>> survey = surveyRequests(dir, capsule, 0, {});
    ASSERT_GT(survey.size(), 2u);
    const uint64_t total = survey.size();
    // The last block is the FV_US_MAIN signature; only the end request
    // comes after it.
    ASSERT_EQ(survey[total - 2], std::make_pair(int(sim::FlashSmi::kWrite), uint32_t(0x6A0028)));
    const std::vector<uint64_t> windows = boardDataErases(survey);
    ASSERT_FALSE(windows.empty());

    // The builds that repeat what the 64-bit one sweeps whole (the 32-bit
    // build of the same library, the sanitizer build) take a sample.
    const uint64_t stride = c.stride == 0 ? kSweepSample : c.stride * kSweepSample;
    std::vector<std::vector<uint64_t>> cases;
    for (uint64_t k : cutPoints(total, stride, windows))
        cases.push_back({k});
    const SweepCounts n = runSweep(dir, capsule, expectationsFor(c.variant, c.edit), 0, cases);
    std::printf(
        "power-loss sweep, %s: %zu cuts of %llu requests: %zu exact, %zu reported loss, %zu silent loss\n",
        c.name, n.cases, static_cast<unsigned long long>(total), n.exact, n.reported, n.silent);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Capsules, PowerLossSweep,
    testing::Values(SweepCase{"default_capsule", sim::RomVariant::Capsule, 0},
                    SweepCase{"newer", sim::RomVariant::Newer, 0},
                    SweepCase{"different_everywhere", sim::RomVariant::DifferentEverywhere, 29},
                    // Only the ends and the window of the "BSA_" block.
                    SweepCase{"bsa_chunk_rewritten", sim::RomVariant::Capsule, 1000000, changeBsaChunk}),
    [](const testing::TestParamInfo<SweepCase> &i) { return std::string(i.param.name); });

// Two cuts: the first where an update erases a chunk holding board data (the
// rescue's, the SICF block's first, the "BSA_" block's) and right around it,
// the second after every request of the run that completes it; then a run
// with its power. A board whose data an earlier library's cut had already
// erased (`startLost`) takes a first cut after every request of its recovery
// run instead, and a second run without a cut.
struct DoubleCutCase {
    const char *name;
    sim::RomVariant variant;
    RomEdit edit;
    uint32_t startLost;
    // Whether a first cut may lose board data (reported): no rescue fits.
    bool lossReportable = false;
};

void PrintTo(const DoubleCutCase &c, std::ostream *os)
{
    *os << c.name;
}

class DoublePowerLossSweep : public testing::TestWithParam<DoubleCutCase> {};

TEST_P(DoublePowerLossSweep, NeverLosesTheBoardsDataWithoutSayingSo)
{
    const DoubleCutCase &c = GetParam();
    const fs::path dir = sweepFolder("double-sweep");
    std::vector<uint8_t> capsule = editedCapsule(c.variant, c.edit);
    const SweepExpectations expected = expectationsFor(c.variant, c.edit);

    std::vector<std::vector<uint64_t>> cases;
    if (c.startLost != 0) {
        // The recovery run, cut after each of its requests.
        const auto survey = surveyRequests(dir, capsule, c.startLost, {});
        for (uint64_t k : cutPoints(survey.size(), kSweepSample, boardDataErases(survey)))
            cases.push_back({k});
    } else {
        // First cuts: right after an erase of a chunk holding board data (the
        // rescue's, the SICF block's first, the "BSA_" block's) and after the
        // write of the SICF or "BSA_" chunk. The second cut comes after every
        // request of the run after a cut that left a board-data chunk erased,
        // after every fourth (and the erases of board data) otherwise.
        const auto survey = surveyRequests(dir, capsule, 0, {});
        const std::vector<uint64_t> windows = boardDataErases(survey);
        ASSERT_FALSE(windows.empty());
        for (uint64_t w : windows) {
            const bool data = survey[w - 1].second != sim::kSicfBlockOffset + sim::kSicfBlockSize - 0x1000;
            for (uint64_t first : {w, w + 2}) {
                if (first > survey.size() || (first != w && !data))
                    continue;
                const uint64_t stride = first == w && data ? kSweepSample : 4 * kSweepSample;
                const auto second = surveyRequests(dir, capsule, 0, {first});
                for (uint64_t k : cutPoints(second.size(), stride, boardDataErases(second)))
                    cases.push_back({first, k});
            }
        }
    }
    const SweepCounts n = runSweep(dir, capsule, expected, c.startLost, cases, c.lossReportable);
    std::printf("double power-loss sweep, %s: %zu cases: %zu exact, %zu reported loss, %zu silent loss\n",
                c.name, n.cases, n.exact, n.reported, n.silent);
    EXPECT_EQ(n.silent, 0u);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Capsules, DoublePowerLossSweep,
    testing::Values(DoubleCutCase{"newer", sim::RomVariant::Newer, nullptr, 0},
                    DoubleCutCase{"bsa_chunk_rewritten", sim::RomVariant::Capsule, changeBsaChunk, 0},
                    // The merged SICF block leaves no room for a rescue: a cut
                    // while the records are erased loses them, which every run
                    // after it must report until one has written everything.
                    DoubleCutCase{"sicf_block_full", sim::RomVariant::Newer, growSicfRecord, 0, true},
                    DoubleCutCase{"newer_records_already_lost", sim::RomVariant::Newer, nullptr,
                                  BOARD_DATA_LOST_SICF},
                    DoubleCutCase{"bsa_data_already_lost", sim::RomVariant::Capsule, changeBsaChunk,
                                  BOARD_DATA_LOST_BSA}),
    [](const testing::TestParamInfo<DoubleCutCase> &i) { return std::string(i.param.name); });

} // namespace

namespace {

// A recovery run whose blocks do not all read back keeps the rescue: the
// "BSA_" chunk stuck after a cut had erased it must not take the only copy
// of the board data with it, so that the run after it (which no longer sees
// the interrupted-update marker) still carries the data over.
TEST(PowerLoss, ARecoveryRunWhoseBlocksDoNotAllTakeKeepsTheRescue)
{
    const fs::path dir = fs::temp_directory_path() / ("zlflash-rescue-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<uint8_t> capsule = editedCapsule(sim::RomVariant::Capsule, changeBsaChunk);
    const std::vector<std::pair<int, uint32_t>> survey = surveyRequests(dir, capsule, 0, {});
    uint64_t bsaErase = 0;
    for (size_t i = 0; i < survey.size() && bsaErase == 0; i++) {
        if (survey[i] == std::make_pair(int(sim::FlashSmi::kErase), sim::kBsaBlockOffset))
            bsaErase = i + 1;
    }
    ASSERT_NE(bsaErase, 0u);
    const std::string profile = (dir / "board.json").string();
    auto rescueHeld = [] { return sim::readLe32(flash(), 0x567000) == 0x52444224; };

    // The cut leaves the "BSA_" chunk erased and the rescue in the SICF block.
    ASSERT_EQ(inChild([&] {
                  sim::bootDefault();
                  flashSmi().cutPowerAfter(bsaErase);
                  runAsTool(capsule);
                  board().saveProfile(profile);
                  return rescueHeld() ? 0 : 1;
              }),
              0);
    // The chunk never takes its data again: the run says so, and the rescue stays.
    ASSERT_EQ(inChild([&] {
                  sim::bootFromFile(profile);
                  flashChip().setStuckBlock(sim::kBsaBlockOffset, sim::FlashChip::kForever);
                  ToolRun run = runAsTool(capsule);
                  flashChip().setStuckBlock(sim::kBsaBlockOffset, 0);
                  board().saveProfile(profile);
                  if (run.update != FLASH_ERR_FLASH_VERIFY)
                      return 1;
                  return rescueHeld() ? 0 : 2;
              }),
              0);
    // The chunk works again: the run completes the image with the board's data.
    sim::bootFromFile(profile);
    EXPECT_EQ(cmos().byte(0x6E), 0);
    ToolRun run = runAsTool(capsule);
    EXPECT_EQ(run.update, FLASH_OK) << message();
    EXPECT_TRUE(chipHolds(expectedAfterLoss(sim::RomVariant::Capsule, changeBsaChunk, 0)))
        << "the board's \"BSA_\" data or the rest of the image is not as the update must leave it";
    EXPECT_FALSE(rescueHeld());
    fs::remove_all(dir);
}

} // namespace
