// The transport against the board's own firmware services: the descriptors
// it publishes, its flash SMIs over the flash chip, its secure-flash service
// and its variable service.

#include <gtest/gtest.h>

#include "flash/progress.h"
#include "flash/records.h"
#include "flash/transport.h"
#include "sim/firmware/Guid.h"
#include "sim/firmware/SecureFlash.h"
#include "sim/firmware/VariableStore.h"
#include "tests/flash/FlashLibraryTestSupport.h"

namespace {

using namespace flashtest;

// Drives the transport with no recorder attached, so the simulated board's own firmware answers,
// and results are read back from the flash window, the POST port, the secure-flash component and
// the variable store. The fixture opens the flash context before each of its tests and closes it
// afterwards; the calls in between share its window and buffers. The run state holds no flags and
// no callback, so requests really go out and nothing is notified. The variable test stays outside
// the fixture, since it expects nothing to be mapped at its end.
class BoardFirmware : public testing::Test {
  protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs and closes the
        // context.
        ASSERT_EQ(OpenFlashContext(), FLASH_OK);
        StoreRunState(0, 0);
    }
    void TearDown() override { CloseFlashContext(); }
    const uint8_t *flashAt(uint32_t offset) { return CurrentFlashContext().window + offset; }
};

TEST_F(BoardFirmware, PublishesTheBuffersTheLibraryUses)
{
    const FlashContext &c = CurrentFlashContext();
    EXPECT_TRUE(c.fromDescriptor);
    EXPECT_EQ(c.dataBuffer.phys, kDataBuffer);
    EXPECT_EQ(c.requestBlock.phys, kRequestBlock);
    EXPECT_EQ(liveAllocations(), 1u); // the FADT page only
    EXPECT_TRUE(SecureFlashOffered());
}

TEST_F(BoardFirmware, ErasedAndWrittenBlockReadsBackThroughTheWindow)
{
    const uint32_t offset = 0x00A40000;
    std::vector<uint8_t> block(0x1000);
    // 31 is odd, so each run of 256 bytes holds every byte value once: 3, 34, 65 and so on.
    for (size_t i = 0; i < block.size(); i++)
        block[i] = uint8_t(i * 31 + 3);
    FlashBegin();
    FlashErase(offset, 0x1000);
    FlashWrite(offset, 0x1000, block.data(), 0);
    FlashEnd();
    EXPECT_TRUE(std::equal(block.begin(), block.end(), flashAt(offset)));
    EXPECT_TRUE(portWrites(0x80).empty());
}

// The flash only clears bits when programmed: a write over data without an
// erase fails, and the library leaves its POST code.
TEST_F(BoardFirmware, WriteWithoutEraseLeavesTheWriteFailureCode)
{
    const uint32_t offset = 0x00A50000;
    const std::vector<uint8_t> zeros(0x1000, 0x00), ones(0x1000, 0xFF);
    FlashBegin();
    FlashErase(offset, 0x1000);
    FlashWrite(offset, 0x1000, zeros.data(), 0);
    // The zeros went onto erased flash without a code, so the 0xDD below can only come from the
    // second write.
    EXPECT_TRUE(portWrites(0x80).empty());
    FlashWrite(offset, 0x1000, ones.data(), 0);
    FlashEnd();
    EXPECT_EQ(portWrites(0x80), std::vector<uint8_t>{0xDD});
}

TEST_F(BoardFirmware, ClearNvErasesTheNvramRegion)
{
    const uint32_t nvram = 0x500000;
    const std::vector<uint8_t> zeros(0x1000, 0x00);
    FlashBegin();
    // Fills the first 4 KiB with zeros, so that finding 0xFF there later proves an erase took
    // place.
    FlashErase(nvram, 0x1000);
    FlashWrite(nvram, 0x1000, zeros.data(), 0);
    ASSERT_EQ(flashAt(nvram)[0], 0x00);
    FlashClearNv();
    FlashEnd();
    EXPECT_TRUE(std::all_of(flashAt(nvram), flashAt(nvram) + 0x30000, [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(BoardFirmware, UploadedCapsuleIsWhatTheBiosHolds)
{
    std::vector<uint8_t> capsule(0x28000);
    // The shift changes the pattern every 512 bytes: offset 0 holds 0 and offset 0x200 holds 1, so
    // pieces stored in the wrong place would show.
    for (size_t i = 0; i < capsule.size(); i++)
        capsule[i] = uint8_t(i ^ (i >> 9));
    ASSERT_TRUE(UploadCapsule(capsule.data(), uint32_t(capsule.size())));
    auto *secure = board().find<sim::SecureFlash>(sim::SecureFlash::kComponentName);
    ASSERT_NE(secure, nullptr);
    EXPECT_EQ(secure->capsule(), capsule);
    // An unsigned capsule does not pass the BIOS's check.
    EXPECT_FALSE(VerifyCapsule(FLAG_DIRECT_FLASH, uint32_t(capsule.size())));
}

TEST(BoardVariableService, FtmActiveFlagLandsInTheVariableStore)
{
    SetFtmActiveFlag();
    const sim::UefiVariable *flag =
        variables().find("FTMActiveFlag", *sim::Guid::parse("4034591C-48EA-4CDC-864F-E7CB61CFD0F2"));
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->attributes(), 7u);
    EXPECT_EQ(flag->data(), std::vector<uint8_t>{1});
    // No context was opened, so the call itself has to give back whatever it mapped or allocated.
    EXPECT_EQ(liveMappings(), 0u);
    EXPECT_EQ(liveAllocations(), 0u);
}

} // namespace
