// The flash requests (begin, ClearNV, erase, write, end) as the BIOS receives
// them, their progress notifications, and the validation run that sends none.

#include <gtest/gtest.h>

#include "flash/progress.h"
#include "flash/records.h"
#include "flash/transport.h"
#include "tests/flash/FlashLibraryTestSupport.h"

namespace {

using namespace flashtest;

// Compares the bytes, registers and order of the flash requests with what a recorder in the BIOS's
// place sees. The fixture writes a descriptor, attaches the recorder, opens the context and
// installs a progress callback. SMIs and notifications go into one event list, which is how the
// tests tell which came first. Expected request blocks are built here as 17 bytes: four
// little-endian words for data address, flags, offset and length, then a status byte. The last
// test repeats the run with buffers the library allocates itself.
std::vector<uint8_t> requestBlock(uint32_t data, uint32_t flags, uint32_t offset, uint32_t length,
                                  uint8_t status)
{
    std::vector<uint8_t> b;
    for (uint32_t w : {data, flags, offset, length})
        for (int i = 0; i < 4; i++)
            b.push_back(uint8_t(w >> (8 * i)));
    b.push_back(status);
    return b;
}

// The four words of a request block as the library fills them; the status
// byte after them is the BIOS's.
std::vector<uint8_t> requestWords(uint32_t data, uint32_t flags, uint32_t offset, uint32_t length)
{
    std::vector<uint8_t> b = requestBlock(data, flags, offset, length, 0);
    b.pop_back();
    return b;
}

// Needs a recorded request of at least 16 bytes; the status at index 16 is left out of the
// comparison.
std::vector<uint8_t> wordsOf(const SmiSeen &s)
{
    return std::vector<uint8_t>(s.request.begin(), s.request.begin() + 16);
}

// A flash SMI carries the request block's address in the second register and zero in the other
// six; the command is recorded apart from them.
const std::array<uint32_t, 7> kFlashRegisters{0, kRequestBlock, 0, 0, 0, 0, 0};

class FlashRequests : public testing::Test {
  protected:
    void SetUp() override
    {
        writeKflh(kKflh);
        bios.attachAll();
        // The recorder and the progress record append to the same list, so "smi 20" and "notify
        // 20" can be compared in order.
        progress.events = &bios.events;
        g_progress = &progress;
        ASSERT_EQ(OpenFlashContext(), FLASH_OK);
        StoreRunState(0, progressCallback());
        // Drops the accesses logged while opening, so the tests see only those of their own calls.
        board().accessLog().clear();
    }
    void TearDown() override
    {
        CloseFlashContext();
        // The global points into this fixture, so it must not outlive the test.
        g_progress = nullptr;
    }
    FirmwareRecorder bios;
    ProgressSeen progress;
};

TEST_F(FlashRequests, BeginLeavesTheRequestBlockAndNotifiesAfterTheSmi)
{
    // Each field has its own nonzero filler, so a store by FlashBegin to any of them would show.
    const std::vector<uint8_t> before = requestBlock(0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55);
    board().memory().writeBytes(kRequestBlock, before);
    FlashBegin();
    ASSERT_EQ(bios.seen.size(), 1u);
    EXPECT_EQ(bios.seen[0].command, FLASH_REQ_BEGIN);
    EXPECT_EQ(bios.seen[0].registers, kFlashRegisters);
    EXPECT_EQ(bios.seen[0].request, before);
    EXPECT_EQ(bios.events, (std::vector<std::string>{"smi 20", "notify 20"}));
    ASSERT_EQ(progress.records.size(), 1u);
    // The block still names 0x11111111 as its data address, so the notified address does not come
    // from the request block.
    EXPECT_EQ(progress.records[0].dataBuffer, kDataBuffer);
    EXPECT_EQ(progress.records[0].code, 0x20);
}

TEST_F(FlashRequests, ClearNvPutsItsWordInTheDataBufferWithoutNotifying)
{
    FlashClearNv();
    ASSERT_EQ(bios.seen.size(), 1u);
    const SmiSeen &s = bios.seen[0];
    EXPECT_EQ(s.command, FLASH_REQ_CLEAR_NV);
    EXPECT_EQ(s.registers, kFlashRegisters);
    EXPECT_EQ(wordsOf(s), requestWords(kDataBuffer, 0, 0, 0));
    // The explicit length of 8 makes the comparison include the terminating NUL.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(s.data.data()), 8), std::string("ClearNV\0", 8));
    EXPECT_TRUE(progress.records.empty());
}

TEST_F(FlashRequests, EraseNotifiesThenRaisesItsRequest)
{
    FlashErase(0x00C10000, 0x10000);
    ASSERT_EQ(bios.seen.size(), 1u);
    EXPECT_EQ(bios.seen[0].command, FLASH_REQ_ERASE);
    EXPECT_EQ(bios.seen[0].registers, kFlashRegisters);
    EXPECT_EQ(wordsOf(bios.seen[0]), requestWords(kDataBuffer, 0, 0x00C10000, 0x10000));
    // Erase notifies before its SMI, the reverse of FlashBegin, so a callback sees the range
    // before the BIOS is asked to erase it.
    EXPECT_EQ(bios.events, (std::vector<std::string>{"notify 22", "smi 22"}));
    ASSERT_EQ(progress.records.size(), 1u);
    EXPECT_EQ(progress.records[0].offset, 0x00C10000u);
    EXPECT_EQ(progress.records[0].length, 0x10000u);
    EXPECT_EQ(progress.records[0].code, 0x22);
    // The request code goes to port 0xE0 just before the SMI; a done request leaves no POST code.
    EXPECT_EQ(portWrites(0xE0), std::vector<uint8_t>{0x22});
    EXPECT_TRUE(portWrites(0x80).empty());
}

TEST_F(FlashRequests, FailedEraseAndWriteLeaveTheirPostCodes)
{
    // Plays a failing BIOS: byte 16 of the request block is the status, and 1 there makes the
    // library write 0xCC for an erase and 0xDD for a write to port 0x80.
    bios.answer = [](SmiSeen &s, uint64_t at) {
        if (s.command == FLASH_REQ_ERASE || s.command == FLASH_REQ_WRITE)
            pokeByte(at + 16, 1);
    };
    const std::vector<uint8_t> block(0x1000, 0x5A);
    FlashErase(0, 0x1000);
    FlashWrite(0, 0x1000, block.data(), 0);
    EXPECT_EQ(portWrites(0x80), (std::vector<uint8_t>{0xCC, 0xDD}));
}

TEST_F(FlashRequests, WriteCopiesTheDataAndCountsTheBlockDown)
{
    std::vector<uint8_t> block(0x1000);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = uint8_t(i * 13 + 1);
    ZLFX_block_count = 5;
    FlashWrite(0x00FF0000, 0x1000, block.data(), FLASH_REQUEST_SICF);
    FlashWrite(0x00FF1000, 0x1000, block.data(), 0);
    EXPECT_EQ(ZLFX_block_count, 3u);

    std::vector<SmiSeen> writes = bios.of(FLASH_REQ_WRITE);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].registers, kFlashRegisters);
    EXPECT_EQ(wordsOf(writes[0]), requestWords(kDataBuffer, 0x80000000, 0x00FF0000, 0x1000));
    EXPECT_EQ(sim::readLe32(writes[1].request, 4), 0u);
    EXPECT_EQ(sim::readLe32(writes[1].request, 8), 0x00FF1000u);
    EXPECT_EQ(writes[0].data, block);
    EXPECT_EQ(bios.events, (std::vector<std::string>{"notify 23", "smi 23", "notify 23", "smi 23"}));
    EXPECT_EQ(portWrites(0xE0), (std::vector<uint8_t>{0x23, 0x23}));
    ASSERT_EQ(progress.records.size(), 2u);
    EXPECT_EQ(progress.records[1].offset, 0x00FF1000u);
    EXPECT_EQ(progress.records[1].length, 0x1000u);
    EXPECT_EQ(progress.records[1].code, 0x23);
}

TEST_F(FlashRequests, WriteChecksumIsTheComplementOfTheWordSum)
{
    // Whole 32-bit words are added modulo 2^32 and the sum is inverted. For the two-word case 0x10
    // + 0x20 = 0x30, giving 0xFFFFFFCF; for zeros the sum is 0, giving 0xFFFFFFFF.
    const struct {
        const char *what;
        std::vector<uint8_t> data;
        uint32_t checksum;
    } cases[] = {
        // 1024 words of 0xFFFFFFFF wrap to 0xFFFFFC00.
        {"4 KiB of 0xFF", std::vector<uint8_t>(4096, 0xFF), 0x000003FF},
        {"4 KiB of zeros", std::vector<uint8_t>(4096, 0x00), 0xFFFFFFFF},
        // Little-endian words; the two bytes beyond the last whole word are not summed.
        {"6 bytes", {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF}, ~0x04030201u},
        {"two words", {0x10, 0, 0, 0, 0x20, 0, 0, 0}, ~0x30u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, records[0] would still be the first case's notification.
        progress.records.clear();
        FlashWrite(0x1000, uint32_t(c.data.size()), c.data.data(), 0);
        ASSERT_EQ(progress.records.size(), 1u);
        EXPECT_EQ(progress.records[0].checksum, c.checksum);
    }
}

TEST_F(FlashRequests, EndClearsTheCmosFlashStateAndNotifiesBeforeTheSmi)
{
    cmos().setByte(0x78, 0xA5);
    // Leaves an offset and length in the progress record for the check below; the events and
    // records of this erase are then cleared so that only those of FlashEnd remain.
    FlashErase(0x2000, 0x3000);
    bios.events.clear();
    progress.records.clear();
    FlashEnd();
    EXPECT_EQ(cmos().byte(0x78), 0);
    EXPECT_EQ(bios.events, (std::vector<std::string>{"notify 24", "smi 24"}));
    EXPECT_EQ(bios.of(FLASH_REQ_END)[0].registers, kFlashRegisters);
    ASSERT_EQ(progress.records.size(), 1u);
    // End owns the data buffer address and the code; offset and length are the erase's.
    const SeenProgress &r = progress.records[0];
    EXPECT_EQ(r.dataBuffer, kDataBuffer);
    EXPECT_EQ(r.offset, 0x2000u);
    EXPECT_EQ(r.length, 0x3000u);
    EXPECT_EQ(r.code, 0x24);
}

// Without a callback the requests still go out, and nothing is called.
TEST_F(FlashRequests, NoCallbackNoNotification)
{
    // A zero second argument means no callback; zero flags keep the requests real.
    StoreRunState(0, 0);
    const std::vector<uint8_t> block(0x1000, 1);
    FlashBegin();
    FlashErase(0, 0x1000);
    FlashWrite(0, 0x1000, block.data(), 0);
    FlashEnd();
    EXPECT_EQ(bios.seen.size(), 4u);
    EXPECT_TRUE(progress.records.empty());
}

// A write longer than the 128 KiB data buffer is not made: the buffer is not
// overrun and the BIOS gets no request.
TEST_F(FlashRequests, WriteLongerThanTheDataBufferIsNotMade)
{
    // One byte more than the buffer's 0x20000, the smallest length that must be refused.
    const std::vector<uint8_t> big(0x20001, 0x77);
    const uint32_t after = kDataBuffer + 0x20000;
    // A marker in the first four bytes past the buffer; a copy that ran over by even one byte
    // would change it.
    poke32(after, 0x12345678);
    FlashWrite(0, uint32_t(big.size()), big.data(), 0);
    EXPECT_EQ(peek32(after), 0x12345678u);
    EXPECT_TRUE(bios.of(FLASH_REQ_WRITE).empty());

    // The limit is inclusive: exactly 0x20000 bytes are still sent, and the marker stays intact.
    const std::vector<uint8_t> full(0x20000, 0x77);
    FlashWrite(0, uint32_t(full.size()), full.data(), 0);
    EXPECT_EQ(bios.of(FLASH_REQ_WRITE).size(), 1u);
    EXPECT_EQ(peek32(after), 0x12345678u);
}

TEST_F(FlashRequests, ValidationRunRaisesNoFlashSmiAndOnlyCounts)
{
    StoreRunState(FLAG_VALIDATE_ONLY, progressCallback());
    cmos().setByte(0x78, 0x01);
    // A validation run counts up where a real one counts down, so starting at 0 the two writes
    // give 2, the number of blocks a real run would write.
    ZLFX_block_count = 0;
    const std::vector<uint8_t> block(0x1000, 0x33);
    FlashBegin();
    FlashClearNv();
    FlashErase(0, 0x1000);
    FlashWrite(0, 0x1000, block.data(), 0);
    FlashWrite(0x1000, 0x1000, block.data(), 0);
    FlashEnd();
    EXPECT_EQ(ZLFX_block_count, 2u);
    EXPECT_TRUE(bios.seen.empty());
    EXPECT_TRUE(progress.records.empty());
    // FlashEnd clears this CMOS byte even in a validation run, although it raises no SMI and
    // notifies nobody.
    EXPECT_EQ(cmos().byte(0x78), 0);
    EXPECT_TRUE(portWrites(0xE0).empty());
    // Covers the codes from 0x20 to 0x24, counting SMIs on the board as well as those the recorder
    // saw.
    for (uint8_t code = FLASH_REQ_BEGIN; code <= FLASH_REQ_END; code++)
        EXPECT_EQ(smisOf(code), 0u);
}

// The allocated data buffer and request block are what the requests name.
TEST(FlashRequestsOwnBuffers, RequestsNameTheAllocatedBuffers)
{
    pokeByte(dsdtAddress() + nameOpOffset("KFLH") + 1, 'X');
    FirmwareRecorder bios;
    bios.attachAll();
    ASSERT_EQ(OpenFlashContext(), FLASH_OK);
    StoreRunState(0, 0);
    const uint32_t data = uint32_t(CurrentFlashContext().dataBuffer.phys);
    const uint32_t request = uint32_t(CurrentFlashContext().requestBlock.phys);
    const std::vector<uint8_t> block(0x1000, 0x99);
    FlashBegin();
    FlashWrite(0x5000, 0x1000, block.data(), 0);
    FlashEnd();
    CloseFlashContext();
    ASSERT_EQ(bios.seen.size(), 3u);
    for (const SmiSeen &s : bios.seen)
        EXPECT_EQ(s.registers, (std::array<uint32_t, 7>{0, request, 0, 0, 0, 0, 0}));
    const SmiSeen write = bios.of(FLASH_REQ_WRITE)[0];
    EXPECT_EQ(sim::readLe32(write.request, 0), data);
    EXPECT_EQ(write.data, block);
    EXPECT_EQ(liveAllocationSizes(), (std::vector<uint64_t>{256, 256, 512, 0x10000}));
}

} // namespace
