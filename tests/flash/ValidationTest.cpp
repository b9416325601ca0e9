// The checks made before an update writes anything: the capsule the tool
// passes in (its header, the upload and the BIOS's verification per caller
// class), the version block found in FV_BB, and the installed firmware's
// identity, update lock and volumes, all against the board's own firmware
// services and flash.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "flash/kept_capsule.h"
#include "flash/messages.h"
#include "flash/progress.h"
#include "flash/records.h"
#include "flash/transport.h"
#include "flash/validation.h"
#include "sim/core/Endian.h"
#include "sim/devices/FlashChip.h"
#include "sim/firmware/CapsuleLayout.h"
#include "sim/firmware/DefaultRom.h"
#include "sim/firmware/SecureFlash.h"
#include "tests/flash/FlashLibraryTestSupport.h"
#include "tests/sim/CapsuleTestSupport.h"

namespace {

using namespace flashtest;
namespace cap = sim::capsule;

constexpr uint32_t kDirectCaller = 0x2E01;
constexpr uint32_t kCapsuleOnlyCaller = 0x2E7F;
constexpr uint32_t kKind4Caller = 0x4A01;
constexpr uint32_t kAcceptedCaller = 0x1101;
constexpr uint32_t kUnsetCaller = 0xFFFFFFFF;

const std::string kIntegrityText = "Image integrity check failed.";
const std::string kNotCapsuleText =
    "The file format is not correct. Ensure that the filename extension is .CAP.";
const std::string kLoadFailedText = "Failed to securely load BIOS.";
const std::string kVerifyFailedText = "Security verification failed.";
const std::string kOutdatedText = "Image outdated. ";

// Bytes that end where the readable memory ends: the page after them is
// inaccessible, so a read or write past their end crashes the test.
class GuardedBuffer {
  public:
    explicit GuardedBuffer(size_t length) : length_(length)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        mapped_ = (length + page - 1) / page * page + page;
        void *base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            throw std::runtime_error("no memory for a guarded buffer");
        base_ = static_cast<uint8_t *>(base);
        if (mprotect(base_ + mapped_ - page, page, PROT_NONE) != 0)
            throw std::runtime_error("cannot protect the guard page");
        data_ = base_ + mapped_ - page - length;
    }
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;
    ~GuardedBuffer() { munmap(base_, mapped_); }

    uint8_t *data() { return data_; }
    size_t size() const { return length_; }

  private:
    size_t length_;
    size_t mapped_;
    uint8_t *base_;
    uint8_t *data_;
};

std::vector<uint8_t> signedCapsule(const sim::RomOptions &options)
{
    std::vector<uint8_t> capsule = sim::capsule::wrapRomImage(sim::buildRomImage(options));
    testKey().sign(capsule);
    return capsule;
}

// A run as the update sequence makes it: its flags word and caller stored,
// and the text the sequence sets before the checks in ZLFX_message.
void beginRun(uint32_t flags, uint32_t caller)
{
    StoreRunState(flags, 0);
    ZLFX_caller_id = caller;
    SetMessage(kIntegrityText.c_str());
}

class Validation : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(OpenFlashContext(), FLASH_OK); }
    void TearDown() override
    {
        CloseFlashContext();
        ZLFX_caller_id = kUnsetCaller;
    }
};

// The library's region table is the board's flash layout as the firmware
// image builder lays it out.
TEST(FlashRegionTable, IsTheBoardsFlashLayout)
{
    uint32_t next = 0;
    for (uint32_t i = 0; i < FLASH_REGION_COUNT; i++) {
        const sim::RomRegion &rom = sim::kRomRegions.at(i);
        SCOPED_TRACE(rom.name);
        EXPECT_STREQ(FLASH_REGIONS[i].name, rom.name);
        EXPECT_EQ(FLASH_REGIONS[i].offset, rom.offset);
        EXPECT_EQ(FLASH_REGIONS[i].size, rom.size);
        EXPECT_EQ(FLASH_REGIONS[i].offset, next);
        next = FLASH_REGIONS[i].offset + FLASH_REGIONS[i].size;
        EXPECT_EQ(LookupRegion(rom.name), int32_t(i));
        EXPECT_EQ(FindRegion(rom.name), &FLASH_REGIONS[i]);
    }
    EXPECT_EQ(next, FLASH_SIZE);
}

TEST(FlashRegionTable, MatchesNamesExactly)
{
    for (const char *name :
         {"FV_BB_AFTER_MEMORY", "FV_B", "fv_bb", "FV_BB ", "", "FV_BB_AFTER_MEMORY_WRAPPERS"}) {
        EXPECT_EQ(LookupRegion(name), REGION_NOT_FOUND) << '"' << name << '"';
        EXPECT_EQ(FindRegion(name), nullptr) << '"' << name << '"';
    }
    EXPECT_EQ(LookupRegion(nullptr), REGION_NOT_FOUND);
}

// Header faults are refused before anything reaches the BIOS, and leave the
// caller's pointer where it was. A validation run by a direct caller would
// otherwise upload and verify.
TEST_F(Validation, CapsuleHeaderFaultsAreRefusedBeforeTheUpload)
{
    struct Case {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> edit;
        uint32_t result;
        const std::string &text;
    };
    std::vector<Case> cases = {
        {"header size 0x800", [](auto &c) { sim::writeLe32(c, cap::kHeaderSizeAt, 0x800); },
         FLASH_ERR_NOT_CAPSULE, kNotCapsuleText},
        {"header size 0x1000 + 1", [](auto &c) { sim::writeLe32(c, cap::kHeaderSizeAt, 0x1001); },
         FLASH_ERR_NOT_CAPSULE, kNotCapsuleText},
        {"image size 0x1000000", [](auto &c) { sim::writeLe32(c, cap::kImageSizeAt, 0x1000000); },
         FLASH_ERR_UPLOAD, kLoadFailedText},
        {"image size 0x1001001", [](auto &c) { sim::writeLe32(c, cap::kImageSizeAt, 0x1001001); },
         FLASH_ERR_UPLOAD, kLoadFailedText},
        {"ROM offset 0x1001", [](auto &c) { sim::writeLe16(c, cap::kRomOffsetAt, 0x1001); },
         FLASH_ERR_NOT_CAPSULE, kNotCapsuleText},
        {"ROM offset 0xFFFF", [](auto &c) { sim::writeLe16(c, cap::kRomOffsetAt, 0xFFFF); },
         FLASH_ERR_NOT_CAPSULE, kNotCapsuleText},
    };
    // Every byte of the capsule GUID counts.
    for (size_t i = 0; i < 16; i++) {
        cases.push_back(
            {"GUID byte changed", [i](auto &c) { c[i] ^= 0x01; }, FLASH_ERR_NOT_CAPSULE, kNotCapsuleText});
    }

    const std::vector<uint8_t> good = sim::capsule::wrapRomImage(sim::buildDefaultRomImage());
    for (size_t n = 0; n < cases.size(); n++) {
        const Case &c = cases[n];
        SCOPED_TRACE(testing::Message() << c.name << " (case " << n << ")");
        std::vector<uint8_t> capsule = good;
        c.edit(capsule);
        beginRun(FLAG_VALIDATE_ONLY, kDirectCaller);
        secureFlash().clearRequests();
        uint8_t *image = capsule.data();
        EXPECT_EQ(CheckCapsule(image), c.result);
        EXPECT_EQ(image, capsule.data());
        EXPECT_EQ(std::string(ZLFX_message), c.text);
        EXPECT_EQ(requestsOf(sim::SecureFlash::kLoadCommand), 0u);
        EXPECT_EQ(requestsOf(sim::SecureFlash::kVerifyCommand), 0u);
    }

    beginRun(FLAG_VALIDATE_ONLY, kDirectCaller);
    uint8_t *none = nullptr;
    EXPECT_EQ(CheckCapsule(none), FLASH_ERR_NOT_CAPSULE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(std::string(ZLFX_message), kNotCapsuleText);
}

// The ROM image offset decides where the 16 MiB image that the update then
// changes in place starts: an offset that would put its end past the
// capsule's 0x1001000 bytes is refused as not a capsule of this kind, and
// within the limit the pointer moves by exactly the offset. A capsule
// caller's validation run asks for no verification, so the BIOS's view of
// the offset plays no part here.
TEST_F(Validation, RomOffsetMustKeepTheImageInsideTheCapsule)
{
    struct Case {
        uint16_t offset;
        bool accepted;
    };
    const Case cases[] = {{0x1000, true}, {0x0800, true}, {0x1001, false}, {0x1008, false}, {0xFFFF, false}};

    std::vector<uint8_t> capsule = sim::capsule::wrapRomImage(sim::buildDefaultRomImage());
    GuardedBuffer buffer(capsule.size());
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "ROM offset 0x" << std::hex << c.offset);
        sim::writeLe16(capsule, cap::kRomOffsetAt, c.offset);
        std::copy(capsule.begin(), capsule.end(), buffer.data());
        beginRun(FLAG_VALIDATE_ONLY, kCapsuleOnlyCaller);
        secureFlash().clearRequests();
        uint8_t *image = buffer.data();
        if (c.accepted) {
            EXPECT_EQ(CheckCapsule(image), FLASH_OK);
            // The run goes on with the copy the library keeps and uploaded.
            ASSERT_NE(KeptCapsule(), nullptr);
            EXPECT_EQ(image, KeptCapsule() + c.offset);
            EXPECT_LE(image + FLASH_SIZE, KeptCapsule() + CAPSULE_IMAGE_SIZE);
            EXPECT_EQ(requestsOf(sim::SecureFlash::kLoadCommand), 257u);
            EXPECT_EQ(std::string(ZLFX_message), kIntegrityText);
        } else {
            EXPECT_EQ(CheckCapsule(image), FLASH_ERR_NOT_CAPSULE);
            EXPECT_EQ(image, buffer.data());
            EXPECT_EQ(std::string(ZLFX_message), kNotCapsuleText);
            EXPECT_EQ(requestsOf(sim::SecureFlash::kLoadCommand), 0u);
        }
        EXPECT_EQ(requestsOf(sim::SecureFlash::kVerifyCommand), 0u);
        // The capsule itself is left as the tool passed it.
        EXPECT_TRUE(std::equal(capsule.begin(), capsule.end(), buffer.data()));
    }
}

// Who gets which verification: a validation run uploads for every caller and
// verifies only for a direct caller (or any caller with FLAG_DIRECT_FLASH);
// an update run uploads nothing and verifies for every caller, with kind 4
// for the kind-4 caller and under FLAG_DIRECT_FLASH.
TEST_F(Validation, CallerClassDecidesUploadAndVerification)
{
    struct Case {
        const char *name;
        uint32_t flags;
        uint32_t caller;
        size_t loads;
        std::vector<uint8_t> kinds;
    };
    const Case cases[] = {
        {"validation, direct", FLAG_VALIDATE_ONLY, kDirectCaller, 257, {2}},
        {"validation, capsule-only", FLAG_VALIDATE_ONLY, kCapsuleOnlyCaller, 257, {}},
        {"validation, kind-4 caller", FLAG_VALIDATE_ONLY, kKind4Caller, 257, {}},
        {"validation, accepted caller", FLAG_VALIDATE_ONLY, kAcceptedCaller, 257, {}},
        {"validation, accepted caller, direct flash",
         FLAG_VALIDATE_ONLY | FLAG_DIRECT_FLASH,
         kAcceptedCaller,
         257,
         {4}},
        {"validation, direct, direct flash", FLAG_VALIDATE_ONLY | FLAG_DIRECT_FLASH, kDirectCaller, 257, {4}},
        {"update, direct", 0, kDirectCaller, 0, {2}},
        {"update, capsule-only", 0, kCapsuleOnlyCaller, 0, {2}},
        {"update, kind-4 caller", 0, kKind4Caller, 0, {4}},
        {"update, unset caller", 0, kUnsetCaller, 0, {2}},
        {"update, accepted caller, direct flash", FLAG_DIRECT_FLASH, kAcceptedCaller, 0, {4}},
    };

    const std::vector<uint8_t> capsule = signedCapsule(sim::romOptions(sim::RomVariant::Capsule));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> copy = capsule;
        // An update verifies what the validation before it uploaded, the
        // copy the library kept.
        const bool validation = (c.flags & FLAG_VALIDATE_ONLY) != 0;
        if (!validation) {
            KeepCapsule(copy.data());
            ASSERT_TRUE(UploadCapsule(KeptCapsule(), uint32_t(copy.size())));
            MarkKeptCapsuleUploaded();
        }
        secureFlash().clearRequests();
        beginRun(c.flags, c.caller);
        uint8_t *image = copy.data();
        EXPECT_EQ(CheckCapsule(image), FLASH_OK);
        // Only a capsule caller's update, which writes nothing, goes on with
        // the caller's own buffer.
        const bool kept = validation || IsDirectCaller(c.caller, c.flags);
        EXPECT_EQ(image, (kept ? KeptCapsule() : copy.data()) + cap::kHeaderSize);
        EXPECT_EQ(requestsOf(sim::SecureFlash::kLoadCommand), c.loads);
        EXPECT_EQ(verifyKinds(), c.kinds);
        for (const sim::SecureFlash::Request &r : secureFlash().requests()) {
            if (r.command == sim::SecureFlash::kVerifyCommand) {
                EXPECT_EQ(r.outcome, sim::SecureFlash::Outcome::Verified);
                EXPECT_EQ(r.length, cap::kCapsuleSize);
            }
        }
        EXPECT_EQ(std::string(ZLFX_message), kIntegrityText);
        EXPECT_TRUE(copy == capsule) << "the check changed the capsule";
    }
}

// A capsule changed after it was signed passes the library's own checks but
// not the BIOS's: both kinds of run refuse it and leave the pointer alone.
TEST_F(Validation, CapsuleTheBiosRefusesFailsVerification)
{
    std::vector<uint8_t> capsule = signedCapsule(sim::romOptions(sim::RomVariant::Newer));
    capsule[cap::kHeaderSize + 0x960010] ^= 0x40;

    beginRun(FLAG_VALIDATE_ONLY, kDirectCaller);
    uint8_t *image = capsule.data();
    EXPECT_EQ(CheckCapsule(image), FLASH_ERR_VERIFY);
    EXPECT_EQ(image, capsule.data());
    EXPECT_EQ(std::string(ZLFX_message), kVerifyFailedText);
    EXPECT_EQ(requestsOf(sim::SecureFlash::kLoadCommand), 257u);
    ASSERT_EQ(verifyKinds(), std::vector<uint8_t>{2});
    EXPECT_EQ(secureFlash().requests().back().outcome, sim::SecureFlash::Outcome::CapsuleRefused);

    secureFlash().clearRequests();
    beginRun(0, kKind4Caller);
    EXPECT_EQ(CheckCapsule(image), FLASH_ERR_VERIFY);
    EXPECT_EQ(image, capsule.data());
    EXPECT_EQ(std::string(ZLFX_message), kVerifyFailedText);
    EXPECT_EQ(verifyKinds(), std::vector<uint8_t>{4});
}

// A piece the BIOS does not take ends the validation before any verify
// request.
TEST_F(Validation, RefusedUploadFailsToLoad)
{
    FirmwareRecorder bios;
    bios.attach({SECURE_REQ_LOAD});
    bios.answer = [](SmiSeen &, uint64_t at) { pokeByte(at + 16, sim::SecureFlash::kRefusedOrder); };
    std::vector<uint8_t> capsule = signedCapsule(sim::romOptions(sim::RomVariant::Capsule));

    beginRun(FLAG_VALIDATE_ONLY, kDirectCaller);
    uint8_t *image = capsule.data();
    EXPECT_EQ(CheckCapsule(image), FLASH_ERR_UPLOAD);
    EXPECT_EQ(image, capsule.data());
    EXPECT_EQ(std::string(ZLFX_message), kLoadFailedText);
    EXPECT_EQ(bios.of(SECURE_REQ_LOAD).size(), 1u);
    EXPECT_EQ(requestsOf(sim::SecureFlash::kVerifyCommand), 0u);
}

// Without the secure-flash service nothing is checked or sent, and the text
// the sequence set stays.
TEST_F(Validation, NoSecureFlashServiceRefusesEveryCapsule)
{
    FirmwareRecorder bios;
    bios.attach({SECURE_REQ_QUERY}); // leaves the cleared answer: not offered
    std::vector<uint8_t> capsule = sim::capsule::wrapRomImage(sim::buildDefaultRomImage());
    sim::writeLe32(capsule, cap::kHeaderSizeAt, 0x800);

    for (uint32_t flags : {FLAG_VALIDATE_ONLY, 0u}) {
        beginRun(flags, kDirectCaller);
        uint8_t *image = capsule.data();
        EXPECT_EQ(CheckCapsule(image), FLASH_ERR_VERIFY);
        EXPECT_EQ(image, capsule.data());
        EXPECT_EQ(std::string(ZLFX_message), kIntegrityText);
    }
    EXPECT_EQ(bios.of(SECURE_REQ_QUERY).size(), 1u);
    EXPECT_TRUE(secureFlash().requests().empty());
}

// FindVersionBlock over region bytes that end at an inaccessible page, so
// that a search running past the region crashes.
TEST(VersionBlockSearch, FindsTheBlockAfterTheLastMarker)
{
    struct Case {
        const char *name;
        uint32_t size;
        std::vector<uint32_t> markers;
        std::vector<uint32_t> signatures; // "$BOOTEFI$" texts
        uint32_t expected;
    };
    const uint32_t none = VERSION_BLOCK_NOT_FOUND;
    const Case cases[] = {
        {"marker then block", 0x400, {0x100}, {0x118}, 0x118},
        {"block right at the marker's end", 0x400, {0x100}, {0x110}, 0x110},
        {"first text after the marker wins", 0x400, {0x100}, {0x140, 0x200}, 0x140},
        {"text before the marker does not count", 0x400, {0x100}, {0x80}, none},
        {"marker only at offset 0", 0x400, {0x000}, {0x018}, none},
        {"marker without a text", 0x400, {0x100}, {}, none},
        {"marker off the 8-byte grid", 0x400, {0x104}, {0x118}, none},
        {"the last marker rules", 0x400, {0x100, 0x300}, {0x118}, none},
        {"the last marker, with its block", 0x400, {0x100, 0x200}, {0x118, 0x218}, 0x218},
        {"marker in the last possible place", 0x400, {0x3F0}, {}, none},
        {"block ends at the region's end", 0x400, {0x100}, {0x400 - 157}, 0x400 - 157},
        {"block one byte too long", 0x400, {0x100}, {0x400 - 156}, none},
        {"size not a multiple of 8", 0x3FD, {0x3E8}, {}, none},
        {"size not a multiple of 8, block fits", 0x3FD, {0x100}, {0x3FD - 157}, 0x3FD - 157},
        {"no marker", 0x400, {}, {0x118}, none},
        {"region of 16 bytes", 16, {}, {}, none},
        {"region of 15 bytes", 15, {}, {}, none},
        {"empty region", 0, {}, {}, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBuffer region(c.size);
        std::fill(region.data(), region.data() + c.size, 0xFF);
        for (uint32_t at : c.markers)
            std::copy(sim::kVersionMarkerGuid.begin(), sim::kVersionMarkerGuid.end(), region.data() + at);
        for (uint32_t at : c.signatures)
            std::memcpy(region.data() + at, "$BOOTEFI$", 9);
        EXPECT_EQ(FindVersionBlock(region.data(), c.size), c.expected);
    }
    // A region that is nothing but marker GUIDs, a text cut off at its end.
    GuardedBuffer tight(0x48);
    for (uint32_t at = 0; at < 0x40; at += 16)
        std::copy(sim::kVersionMarkerGuid.begin(), sim::kVersionMarkerGuid.end(), tight.data() + at);
    std::memcpy(tight.data() + 0x40, "$BOOTEFI", 8);
    EXPECT_EQ(FindVersionBlock(tight.data(), 0x48), none);
}

TEST_F(Validation, ReadsTheInstalledVersionBlock)
{
    const std::vector<uint8_t> rom = sim::buildDefaultRomImage();
    FirmwareVersionBlock block;
    ASSERT_EQ(ReadVersionBlock(block), FLASH_OK);
    EXPECT_TRUE(std::equal(rom.begin() + sim::kVersionBlockOffset,
                           rom.begin() + sim::kVersionBlockOffset + sim::kVersionBlockSize,
                           reinterpret_cast<const uint8_t *>(&block)));
    EXPECT_STREQ(block.model, sim::kRomModel);
    EXPECT_STREQ(block.customer, sim::kRomCustomer);
    EXPECT_EQ(std::string(block.projectCode, 5), sim::kRomProjectCode);
}

// An installed image and what the board checks make of it.
struct InstalledCase {
    const char *name;
    std::function<void(sim::RomOptions &)> options;
    std::function<void(std::vector<uint8_t> &)> edit;
    uint32_t flags;
    uint32_t result;
    const std::string &text;
};

void noOptions(sim::RomOptions &) {}
void noEdit(std::vector<uint8_t> &) {}

void eraseSignatureOf(std::vector<uint8_t> &rom, const char *region)
{
    sim::writeLe32(rom, sim::romRegion(region).offset + sim::kFvSignature, 0xFFFFFFFF);
}

void runInstalledCases(const std::vector<InstalledCase> &cases)
{
    for (const InstalledCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", flags 0x" << std::hex << c.flags);
        sim::RomOptions options = sim::romOptions(sim::RomVariant::Installed);
        c.options(options);
        std::vector<uint8_t> rom = sim::buildRomImage(options);
        c.edit(rom);
        flashChip().load(rom);
        beginRun(c.flags, kDirectCaller);
        EXPECT_EQ(CheckInstalledFirmware(nullptr), c.result);
        EXPECT_EQ(std::string(ZLFX_message), c.text);
    }
}

TEST_F(Validation, InstalledIdentityMustBeThisBoards)
{
    auto project = [](const char *code) { return [code](sim::RomOptions &o) { o.projectCode = code; }; };
    auto model = [](const char *m) { return [m](sim::RomOptions &o) { o.model = m; }; };
    auto customer = [](const char *c) { return [c](sim::RomOptions &o) { o.customer = c; }; };
    runInstalledCases({
        {"this board", noOptions, noEdit, 0, FLASH_OK, kOutdatedText},
        {"other project code", project("K7732"), noEdit, 0, FLASH_ERR_PROJECT_CODE, kIntegrityText},
        {"project code and model differ",
         [](sim::RomOptions &o) {
             o.projectCode = "A0001";
             o.model = "OTHER-BOARD";
         },
         noEdit, 0, FLASH_ERR_PROJECT_CODE, kIntegrityText},
        {"model one character longer", model("MXR-STUDIO-K580-ULTRA-NETX"), noEdit, 0, FLASH_ERR_MODEL,
         kIntegrityText},
        {"model one character shorter", model("MXR-STUDIO-K580-ULTRA-NE"), noEdit, 0, FLASH_ERR_MODEL,
         kIntegrityText},
        {"display name as model", model("MXR STUDIO K580-ULTRA NET"), noEdit, 0, FLASH_ERR_MODEL,
         kIntegrityText},
        {"model and customer differ",
         [](sim::RomOptions &o) {
             o.model = "OTHER-BOARD";
             o.customer = "ACME";
         },
         noEdit, 0, FLASH_ERR_MODEL, kIntegrityText},
        {"customer one character longer", customer("ZELKS"), noEdit, 0, FLASH_ERR_CUSTOMER, kIntegrityText},
        {"other customer", customer("ZELQ"), noEdit, 0, FLASH_ERR_CUSTOMER, kIntegrityText},
        {"refuses the update", [](sim::RomOptions &o) { o.refusesUpdate = true; }, noEdit, 0,
         FLASH_ERR_OUTDATED, kOutdatedText},
        {"foreign and refusing, board check skipped",
         [](sim::RomOptions &o) {
             o.projectCode = "A0001";
             o.model = "OTHER-BOARD";
             o.customer = "ACME";
             o.refusesUpdate = true;
         },
         noEdit, FLAG_SKIP_BOARD_CHECK, FLASH_OK, kOutdatedText},
    });
}

TEST_F(Validation, MissingVersionBlockFailsWhateverTheFlags)
{
    auto eraseMarker = [](std::vector<uint8_t> &rom) {
        std::fill_n(rom.begin() + sim::kVersionFileOffset, sim::kVersionMarkerGuid.size(), 0xFF);
    };
    auto eraseText = [](std::vector<uint8_t> &rom) { rom[sim::kVersionBlockOffset] = 0xFF; };
    auto eraseFvBb = [](std::vector<uint8_t> &rom) {
        const sim::RomRegion &bb = sim::romRegion("FV_BB");
        std::fill_n(rom.begin() + bb.offset, bb.size, 0xFF);
    };
    std::vector<InstalledCase> cases;
    for (uint32_t flags : {0u, FLAG_SKIP_BOARD_CHECK, FLAG_PARTIAL | FLAG_SKIP_BOARD_CHECK}) {
        cases.push_back(
            {"no marker", noOptions, eraseMarker, flags, FLASH_ERR_NO_VERSION_BLOCK, kIntegrityText});
        cases.push_back(
            {"marker without text", noOptions, eraseText, flags, FLASH_ERR_NO_VERSION_BLOCK, kIntegrityText});
        cases.push_back(
            {"erased FV_BB", noOptions, eraseFvBb, flags, FLASH_ERR_NO_VERSION_BLOCK, kIntegrityText});
    }
    runInstalledCases(cases);
    FirmwareVersionBlock block;
    EXPECT_EQ(ReadVersionBlock(block), FLASH_ERR_NO_VERSION_BLOCK);
}

// A board whose update was cut off while FV_BB was rewritten has no version
// block, but carries the library's interrupted-update marker: the capsule's
// own version block is then checked against the library's identity, so that
// the same capsule completes the update, while a foreign capsule or one
// without a version block is still refused. Without the marker the refusal
// stays (above).
TEST_F(Validation, InterruptedUpdateIsCheckedAgainstTheCapsulesVersionBlock)
{
    auto foreign = [](sim::RomOptions &o) { o.projectCode = "A0001"; };
    auto otherModel = [](sim::RomOptions &o) { o.model = "OTHER-BOARD"; };
    auto refuses = [](sim::RomOptions &o) { o.refusesUpdate = true; };
    struct Case {
        const char *name;
        std::function<void(sim::RomOptions &)> capsule;
        bool capsuleWithoutVersionBlock;
        uint32_t flags;
        uint32_t result;
    };
    const Case cases[] = {
        {"this board's capsule", noOptions, false, 0, FLASH_OK},
        // Only the installed firmware can forbid its own replacement.
        {"capsule that refuses later updates", refuses, false, 0, FLASH_OK},
        {"capsule for another project", foreign, false, 0, FLASH_ERR_PROJECT_CODE},
        {"capsule for another model", otherModel, false, 0, FLASH_ERR_MODEL},
        {"capsule for another project, board check skipped", foreign, false, FLAG_SKIP_BOARD_CHECK, FLASH_OK},
        {"capsule without a version block", noOptions, true, 0, FLASH_ERR_NO_VERSION_BLOCK},
    };
    std::vector<uint8_t> installed = sim::buildRomImage(sim::romOptions(sim::RomVariant::Installed));
    const sim::RomRegion &bb = sim::romRegion("FV_BB");
    // The cut came right after the erase of the block holding the version
    // block.
    const uint32_t block = sim::kVersionBlockOffset & ~0xFFFu;
    std::fill_n(installed.begin() + block, 0x1000, 0xFF);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::RomOptions options = sim::romOptions(sim::RomVariant::Newer);
        c.capsule(options);
        std::vector<uint8_t> rom = sim::buildRomImage(options);
        if (c.capsuleWithoutVersionBlock)
            std::fill_n(rom.begin() + bb.offset, bb.size, 0xFF);
        flashChip().load(installed);
        for (uint8_t marker : {uint8_t(0x5A), uint8_t(0x00)}) {
            cmos().setByte(0x6E, marker);
            beginRun(c.flags, kDirectCaller);
            EXPECT_EQ(CheckInstalledFirmware(rom.data()),
                      marker == 0x5A ? c.result : FLASH_ERR_NO_VERSION_BLOCK)
                << "marker 0x" << std::hex << int(marker);
        }
    }
}

// A partial update rewrites only some regions, so the rest of the installed
// firmware must hold its volumes: NVRAM, FV_US_MAIN, FV_MAIN and FV_BB.
TEST_F(Validation, PartialUpdateNeedsValidInstalledVolumes)
{
    auto erased = [](const char *region) {
        return [region](std::vector<uint8_t> &rom) { eraseSignatureOf(rom, region); };
    };
    std::vector<InstalledCase> cases;
    for (const char *region : {"NVRAM", "FV_US_MAIN", "FV_MAIN", "FV_BB"}) {
        cases.push_back(
            {region, noOptions, erased(region), FLAG_PARTIAL, FLASH_ERR_VOLUME_INVALID, kIntegrityText});
        cases.push_back({region, noOptions, erased(region), FLAG_PARTIAL | FLAG_SKIP_VOLUME_CHECK, FLASH_OK,
                         kOutdatedText});
        cases.push_back({region, noOptions, erased(region), FLAG_PARTIAL | FLAG_SKIP_BOARD_CHECK, FLASH_OK,
                         kOutdatedText});
        cases.push_back({region, noOptions, erased(region), 0, FLASH_OK, kOutdatedText});
    }
    // Volumes the check does not cover.
    for (const char *region : {"FV_BB_AFTER_MEMORY_WRAPPER", "NVRAM_BACKUP", "FV_DATA", "FV_FSP_S"})
        cases.push_back({region, noOptions, erased(region), FLAG_PARTIAL, FLASH_OK, kOutdatedText});
    // A volume whose signature differs in one byte is not valid either.
    cases.push_back({"FV_MAIN signature \"_FVG\"", noOptions,
                     [](std::vector<uint8_t> &rom) { rom[sim::romRegion("FV_MAIN").offset + 43] = 'G'; },
                     FLAG_PARTIAL, FLASH_ERR_VOLUME_INVALID, kIntegrityText});
    // The volume check comes before the update lock.
    cases.push_back({"FV_MAIN erased, update refused", [](sim::RomOptions &o) { o.refusesUpdate = true; },
                     erased("FV_MAIN"), FLAG_PARTIAL, FLASH_ERR_VOLUME_INVALID, kIntegrityText});
    cases.push_back({"FV_MAIN erased, update refused, volume check skipped",
                     [](sim::RomOptions &o) { o.refusesUpdate = true; }, erased("FV_MAIN"),
                     FLAG_PARTIAL | FLAG_SKIP_VOLUME_CHECK, FLASH_ERR_OUTDATED, kOutdatedText});
    runInstalledCases(cases);
}

TEST_F(Validation, VolumesValidReadsTheInstalledFlash)
{
    EXPECT_TRUE(VolumesValid());
    std::vector<uint8_t> rom = sim::buildDefaultRomImage();
    eraseSignatureOf(rom, "FV_US_MAIN");
    flashChip().load(rom);
    EXPECT_FALSE(VolumesValid());
}

// The board checks read the installed firmware, never the capsule: a capsule
// built for another board passes while this board's identity is installed,
// and this board's capsule does not help a foreign installed firmware.
TEST_F(Validation, BoardChecksReadTheInstalledFirmwareNotTheCapsule)
{
    sim::RomOptions foreign = sim::romOptions(sim::RomVariant::Capsule);
    foreign.projectCode = "A0001";
    foreign.model = "OTHER-BOARD";
    foreign.customer = "ACME";
    foreign.refusesUpdate = true;
    std::vector<uint8_t> rom = sim::buildRomImage(foreign);
    // A volume check reading the capsule would find its FV_MAIN invalid.
    eraseSignatureOf(rom, "FV_MAIN");
    std::vector<uint8_t> foreignCapsule = sim::capsule::wrapRomImage(rom);
    testKey().sign(foreignCapsule);

    beginRun(FLAG_VALIDATE_ONLY | FLAG_PARTIAL, kDirectCaller);
    uint8_t *image = foreignCapsule.data();
    ASSERT_EQ(CheckCapsule(image), FLASH_OK);
    EXPECT_EQ(CheckInstalledFirmware(image), FLASH_OK);

    sim::RomOptions installed = sim::romOptions(sim::RomVariant::Installed);
    installed.model = "OTHER-BOARD";
    flashChip().load(sim::buildRomImage(installed));
    std::vector<uint8_t> ours = signedCapsule(sim::romOptions(sim::RomVariant::Capsule));
    beginRun(FLAG_VALIDATE_ONLY, kDirectCaller);
    image = ours.data();
    ASSERT_EQ(CheckCapsule(image), FLASH_OK);
    EXPECT_EQ(CheckInstalledFirmware(image), FLASH_ERR_MODEL);
}

// Outside a flash context there is no window to read: the checks fail
// instead of reading through a null mapping.
TEST(ValidationWithoutContext, InstalledChecksFail)
{
    StoreRunState(FLAG_PARTIAL, 0);
    FirmwareVersionBlock block;
    EXPECT_EQ(ReadVersionBlock(block), FLASH_ERR_NO_VERSION_BLOCK);
    EXPECT_EQ(CheckInstalledFirmware(nullptr), FLASH_ERR_NO_VERSION_BLOCK);
    EXPECT_FALSE(VolumesValid());
}

} // namespace
