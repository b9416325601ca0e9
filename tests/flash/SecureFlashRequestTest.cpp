// The secure-flash requests as the BIOS receives them: the query answered
// once per process, the capsule upload in 64 KiB pieces, and the verify
// request.

#include <gtest/gtest.h>

#include "flash/records.h"
#include "flash/transport.h"
#include "tests/flash/FlashLibraryTestSupport.h"

namespace {

using namespace flashtest;

// The BIOS's query answer (its first two bytes); it takes every capsule
// piece and verifies every capsule.
void answerQuery(FirmwareRecorder &bios, uint8_t b0, uint8_t b1)
{
    bios.answer = [b0, b1](SmiSeen &s, uint64_t at) {
        if (s.command == SECURE_REQ_QUERY) {
            pokeByte(at, b0);
            pokeByte(at + 1, b1);
        } else if (s.command == SECURE_REQ_LOAD) {
            pokeByte(at + 16, 0);
        }
    };
}

class SecureFlash : public testing::Test {
  protected:
    void SetUp() override
    {
        writeKflh(kKflh);
        bios.attachAll();
        ASSERT_EQ(OpenFlashContext(), FLASH_OK);
    }
    void TearDown() override { CloseFlashContext(); }
    FirmwareRecorder bios;
};

TEST_F(SecureFlash, QueryClearsItsBufferAndPassesItsAddress)
{
    board().memory().writeBytes(kQueryBuffer, std::vector<uint8_t>(512, 0xAA));
    answerQuery(bios, 1, 1);
    EXPECT_TRUE(SecureFlashOffered());
    ASSERT_EQ(bios.of(SECURE_REQ_QUERY).size(), 1u);
    const SmiSeen q = bios.of(SECURE_REQ_QUERY)[0];
    EXPECT_EQ(q.registers, (std::array<uint32_t, 7>{0, kQueryBuffer, 0, 0, 0, 0, 0}));
    // The first 259 bytes are cleared for the answer; the rest is left alone.
    for (size_t i = 0; i < 512; i++)
        ASSERT_EQ(q.request[i], i < 259 ? 0 : 0xAA) << "byte " << i;
}

TEST_F(SecureFlash, QueryAnswerIsFixedForTheProcess)
{
    answerQuery(bios, 1, 0);
    EXPECT_FALSE(SecureFlashOffered());
    answerQuery(bios, 1, 1);
    EXPECT_FALSE(SecureFlashOffered());
    EXPECT_FALSE(UploadCapsule(std::vector<uint8_t>(16, 1).data(), 16));
    EXPECT_FALSE(VerifyCapsule(0, 16));
    EXPECT_EQ(bios.of(SECURE_REQ_QUERY).size(), 1u);
    EXPECT_TRUE(bios.of(SECURE_REQ_LOAD).empty());
    EXPECT_TRUE(bios.of(SECURE_REQ_VERIFY).empty());
}

TEST_F(SecureFlash, UploadSendsTheCapsuleInPiecesOf64KiB)
{
    answerQuery(bios, 0x5A, 0x01);
    // Bytes that tell every piece's position apart.
    std::vector<uint8_t> capsule(0x1001000);
    for (size_t i = 0; i < capsule.size(); i++)
        capsule[i] = uint8_t(i / 0x10000 + i * 7);
    ASSERT_TRUE(UploadCapsule(capsule.data(), uint32_t(capsule.size())));

    std::vector<SmiSeen> loads = bios.of(SECURE_REQ_LOAD);
    ASSERT_EQ(loads.size(), 257u);
    for (size_t n = 0; n < loads.size(); n++) {
        SCOPED_TRACE(testing::Message() << "piece " << n);
        const SmiSeen &l = loads[n];
        const uint32_t offset = uint32_t(n * 0x10000);
        const uint32_t length = n == 256 ? 0x1000 : 0x10000;
        EXPECT_EQ(l.registers, (std::array<uint32_t, 7>{0, kLoadBuffer, 0, 0, 0, 0, 0}));
        EXPECT_EQ(sim::readLe32(l.request, 0), kChunkBuffer);
        EXPECT_EQ(sim::readLe32(l.request, 4), 0u);
        EXPECT_EQ(sim::readLe32(l.request, 8), offset);
        EXPECT_EQ(sim::readLe32(l.request, 12), length);
        EXPECT_EQ(l.request[16], 1);
        ASSERT_EQ(l.data.size(), length);
        EXPECT_TRUE(std::equal(l.data.begin(), l.data.end(), capsule.begin() + offset));
    }
}

TEST_F(SecureFlash, UploadStopsAtThePieceTheBiosRefuses)
{
    unsigned loads = 0;
    bios.answer = [&](SmiSeen &s, uint64_t at) {
        if (s.command == SECURE_REQ_QUERY) {
            pokeByte(at, 1);
            pokeByte(at + 1, 1);
        } else if (s.command == SECURE_REQ_LOAD) {
            pokeByte(at + 16, ++loads == 10 ? 3 : 0);
        }
    };
    std::vector<uint8_t> capsule(0x1001000, 0x11);
    EXPECT_FALSE(UploadCapsule(capsule.data(), uint32_t(capsule.size())));
    EXPECT_EQ(bios.of(SECURE_REQ_LOAD).size(), 10u);
}

TEST_F(SecureFlash, UploadWithoutACapsuleSendsNothing)
{
    answerQuery(bios, 1, 1);
    uint8_t byte = 0;
    EXPECT_FALSE(UploadCapsule(nullptr, 16));
    EXPECT_FALSE(UploadCapsule(&byte, 0));
    EXPECT_TRUE(bios.of(SECURE_REQ_LOAD).empty());
}

TEST_F(SecureFlash, VerifyRequestNamesKindAndSize)
{
    const struct {
        uint32_t flags;
        uint8_t kind;
        uint8_t biosResult;
        bool verified;
    } cases[] = {
        {0, 2, 0, true},
        {FLAG_DIRECT_FLASH, 4, 0, true},
        {FLAG_DIRECT_FLASH | FLAG_VALIDATE_ONLY | FLAG_PARTIAL, 4, 0, true},
        {FLAG_VALIDATE_ONLY, 2, 0, true},
        {0, 2, 1, false},
        {FLAG_DIRECT_FLASH, 4, 0x80, false},
    };
    uint8_t result = 0;
    bios.answer = [&](SmiSeen &s, uint64_t at) {
        if (s.command == SECURE_REQ_QUERY) {
            pokeByte(at, 1);
            pokeByte(at + 1, 1);
        } else if (s.command == SECURE_REQ_VERIFY) {
            pokeByte(at + 29, result);
        }
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << "flags 0x" << c.flags << " result " << int(c.biosResult));
        bios.seen.clear();
        result = c.biosResult;
        board().memory().writeBytes(kVerifyBuffer, std::vector<uint8_t>(256, 0xEE));
        EXPECT_EQ(VerifyCapsule(c.flags, 0x1001000), c.verified);
        std::vector<SmiSeen> v = bios.of(SECURE_REQ_VERIFY);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].registers, (std::array<uint32_t, 7>{0, kVerifyBuffer, 0, 0, 0, 0, 0}));
        std::vector<uint8_t> expected(34, 0);
        expected[0] = c.kind;
        expected[1] = 7;
        expected[21] = 0x00, expected[22] = 0x10, expected[23] = 0x00, expected[24] = 0x01;
        EXPECT_EQ(v[0].request, expected);
    }
    bios.seen.clear();
    EXPECT_FALSE(VerifyCapsule(0, 0));
    EXPECT_TRUE(bios.of(SECURE_REQ_VERIFY).empty());
}

// The allocated buffers are passed the same way as the firmware's.
TEST(SecureFlashOwnBuffers, RequestsCarryTheAllocatedAddresses)
{
    pokeByte(dsdtAddress() + nameOpOffset("KFLH") + 1, 'X');
    FirmwareRecorder bios;
    bios.attachAll();
    answerQuery(bios, 1, 1);
    ASSERT_EQ(OpenFlashContext(), FLASH_OK);
    std::vector<uint8_t> capsule(0x100, 0x42);
    EXPECT_TRUE(UploadCapsule(capsule.data(), 0x100));
    EXPECT_TRUE(VerifyCapsule(0, 0x100));
    CloseFlashContext();

    // Every request's buffer is one of the library's live allocations of its size.
    auto allocatedOfSize = [](uint64_t phys, uint64_t size) {
        for (const auto &a : board().memory().liveAllocations()) {
            for (const sim::AccessRecord &r : board().accessLog().ofKind(sim::AccessKind::Allocate)) {
                if (r.ok && r.handle == a.handle && a.phys == phys && r.length == size)
                    return true;
            }
        }
        return false;
    };
    ASSERT_EQ(bios.seen.size(), 3u);
    EXPECT_TRUE(allocatedOfSize(bios.of(SECURE_REQ_QUERY)[0].registers[1], 512));
    const SmiSeen load = bios.of(SECURE_REQ_LOAD)[0];
    EXPECT_TRUE(allocatedOfSize(load.registers[1], 256));
    EXPECT_TRUE(allocatedOfSize(sim::readLe32(load.request, 0), 0x10000));
    EXPECT_EQ(load.data, capsule);
    EXPECT_TRUE(allocatedOfSize(bios.of(SECURE_REQ_VERIFY)[0].registers[1], 256));
    for (const SmiSeen &s : bios.seen)
        EXPECT_EQ(s.registers[2], 0u);
}

TEST(SecureFlashQuery, BeforeAnySetUpIsNoAndStaysSo)
{
    FirmwareRecorder bios;
    bios.attachAll();
    answerQuery(bios, 1, 1);
    EXPECT_FALSE(SecureFlashOffered());
    writeKflh(kKflh);
    ASSERT_EQ(OpenFlashContext(), FLASH_OK);
    EXPECT_FALSE(SecureFlashOffered());
    CloseFlashContext();
    EXPECT_TRUE(bios.of(SECURE_REQ_QUERY).empty());
}

} // namespace
