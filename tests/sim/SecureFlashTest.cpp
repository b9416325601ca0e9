// The firmware's secure-flash service as the update library drives it: request buffers in physical
// memory, their addresses in register values 1 and 2 of SetPortValReg on the SMI command port, and
// the answers read back through mappings.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "CapsuleTestSupport.h"
#include "SimTestSupport.h"
#include "sim/core/ProfileError.h"
#include "sim/firmware/SecureFlash.h"
#include "sim/standins/BoardInstance.h"
#include "zl/zlio.h"

namespace {

namespace c = sim::capsule;
using sim::Json;
using sim::SecureFlash;
using Outcome = sim::SecureFlash::Outcome;

// The three request blocks and the chunk buffer do not overlap and lie inside the small profile's
// upper RAM region, 0x7FD00000 to 0x7FDFFFFF. The chunk buffer needs a full 64 KiB, so it ends at
// 0x7FD5FFFF. Moving one outside that region takes away the RAM behind it.
constexpr uint32_t kLoadRequest = 0x7FD40000;
constexpr uint32_t kQueryBuffer = 0x7FD40200;
constexpr uint32_t kVerifyRequest = 0x7FD40400;
constexpr uint32_t kChunkBuffer = 0x7FD50000;
// Command bytes written to port 0xB2. Each selects the layout the service expects at the address
// given in the registers.
constexpr uint8_t kLoad = 0x1D, kQuery = 0x1E, kVerify = 0x1F;

// Adds the service to the small profile. The query text is the answer as hex bytes, and the public
// key belongs to testSigningKey(), so capsules signed with that key verify on this board.
Json secureFlashProfile(const char *query = "01 01")
{
    Json profile = simtest::smallProfile();
    profile["secureFlash"] = {
        {"query", query}, {"verifyKinds", {2, 4}}, {"publicKey", simtest::testPublicKey()}};
    return profile;
}

// Splits the address over two 32-bit register values: 0x100000100 becomes 0x100 in value 1 and 1
// in value 2. The request is handled before SetPortValReg returns, so callers read the answer
// straight afterwards.
void raise(uint8_t command, uint64_t address)
{
    ZlioRegs regs{};
    regs.v[1] = uint32_t(address);
    regs.v[2] = uint32_t(address >> 32);
    SetPortValReg(0xB2, command, 1, regs);
}

// The four buffers mapped as the library maps them, for one board.
struct Buffers {
    uint8_t *load = nullptr;
    uint8_t *query = nullptr;
    uint8_t *verify = nullptr;
    uint8_t *chunk = nullptr;

    // Returns void because ASSERT_TRUE needs that. The pointers belong to the board that was
    // booted last, so this has to run again after every boot.
    void map()
    {
        HANDLE h;
        load = static_cast<uint8_t *>(MapPhysToLin(kLoadRequest, 256, &h));
        query = static_cast<uint8_t *>(MapPhysToLin(kQueryBuffer, 512, &h));
        verify = static_cast<uint8_t *>(MapPhysToLin(kVerifyRequest, 256, &h));
        chunk = static_cast<uint8_t *>(MapPhysToLin(kChunkBuffer, SecureFlash::kLargestChunk, &h));
        ASSERT_TRUE(load && query && verify && chunk);
    }
};

class SecureFlashTest : public testing::Test {
  protected:
    void SetUp() override { bootWith(secureFlashProfile()); }

    // The order matters: the mappings are made on the board that sim::boot has just put in place.
    // A test that needs another profile calls this again, which replaces the board from SetUp.
    void bootWith(const Json &profile)
    {
        sim::boot(profile);
        buffers.map();
    }

    // Looks the service up on the current board at each call, so a test can boot again without
    // holding a reference into the previous board.
    static SecureFlash &service() { return sim::board().component<SecureFlash>(SecureFlash::kComponentName); }

    // One load request; the status byte the firmware left.
    uint8_t loadChunk(const std::vector<uint8_t> &capsule, uint32_t offset, uint32_t length,
                      uint64_t chunkAddress = kChunkBuffer)
    {
        // Request layout: bytes 0 to 7 hold the chunk's physical address, 8 to 11 its offset in
        // the capsule, 12 to 15 its length, and byte 16 receives the status.
        uint64_t address = chunkAddress;
        std::memcpy(buffers.load, &address, 8);
        std::memcpy(buffers.load + 8, &offset, 4);
        std::memcpy(buffers.load + 12, &length, 4);
        // Starts non-zero, so a status of 0 must have been written by the firmware and cannot be
        // left over from an earlier accepted chunk.
        buffers.load[16] = 1;
        // The request carries the offset and length unchanged, but the copy is cut to what the
        // buffer and the capsule hold, so bad requests can be made without overrunning either.
        // With length 0x10001 at offset 0x1000000 of a 0x1001000-byte capsule, 0x1000 bytes are
        // copied. An offset past the end copies nothing.
        if (offset < capsule.size())
            std::memcpy(buffers.chunk, capsule.data() + offset,
                        std::min<std::size_t>({length, SecureFlash::kLargestChunk, capsule.size() - offset}));
        raise(kLoad, kLoadRequest);
        return buffers.load[16];
    }

    // The whole capsule in 64 KiB chunks, as an upload makes it; false at the first refused chunk.
    bool upload(const std::vector<uint8_t> &capsule)
    {
        // The first chunk has offset 0, so each upload discards what the service held before. The
        // last chunk is whatever remains.
        for (uint32_t at = 0; at < capsule.size(); at += SecureFlash::kLargestChunk) {
            uint32_t length = std::min<uint32_t>(SecureFlash::kLargestChunk, uint32_t(capsule.size() - at));
            if (loadChunk(capsule, at, length) != 0)
                return false;
        }
        return true;
    }

    // One verify request; the result byte.
    uint8_t verify(uint8_t kind = 2, uint32_t size = c::kCapsuleSize, uint32_t constant = 7)
    {
        // Clears the whole 34-byte request so nothing from an earlier one remains. Byte 0 is the
        // kind, bytes 1 to 4 the constant, 21 to 24 the capsule size, and byte 29 receives the
        // result. The multi-byte fields are unaligned, hence memcpy.
        std::memset(buffers.verify, 0, 34);
        buffers.verify[0] = kind;
        std::memcpy(buffers.verify + 1, &constant, 4);
        std::memcpy(buffers.verify + 21, &size, 4);
        buffers.verify[29] = 0xA5; // whatever the firmware answers replaces this
        raise(kVerify, kVerifyRequest);
        return buffers.verify[29];
    }

    // Valid for the current board only; bootWith refreshes it.
    Buffers buffers;
};

TEST_F(SecureFlashTest, ChunksAreAssembledInOrderAndAnOffsetOfZeroStartsAgain)
{
    // Loading does not look at signatures, so an unsigned capsule will do here.
    std::vector<uint8_t> capsule = simtest::unsignedCapsule(3);
    // Chunks of uneven lengths: each must land where the previous one ended.
    const uint32_t lengths[] = {0x1000, 0x10000, 0x123, 0xFFFF, 0x8000};
    // Running total of accepted bytes, and so the only non-zero offset the service takes next. It
    // goes 0x1000, 0x11000, 0x11123, 0x21122 and ends at 0x29122.
    uint32_t at = 0;
    for (uint32_t length : lengths) {
        ASSERT_EQ(loadChunk(capsule, at, length), SecureFlash::kAccepted) << "chunk at 0x" << std::hex << at;
        at += length;
    }
    EXPECT_EQ(service().capsule(), std::vector<uint8_t>(capsule.begin(), capsule.begin() + at));

    // A chunk that skips ahead or goes back is refused and leaves the capsule as it was.
    for (uint32_t wrong : {at + 1, at - 0x8000, at + 0x10000}) {
        SCOPED_TRACE(wrong);
        // The three offsets are 0x29123, 0x21122 and 0x39122. The second is where the last
        // accepted chunk began, so sending a chunk twice is refused as well.
        EXPECT_EQ(loadChunk(capsule, wrong, 0x100), SecureFlash::kRefusedOrder);
        EXPECT_EQ(service().requests().back().outcome, Outcome::ChunkOutOfOrder);
        EXPECT_EQ(service().capsule().size(), at);
    }

    // A new upload from offset 0 replaces the capsule.
    std::vector<uint8_t> other = simtest::unsignedCapsule(9);
    // The new upload is shorter than the old one, which shows that offset 0 drops the old bytes
    // instead of overwriting the front of them.
    ASSERT_EQ(loadChunk(other, 0, 0x2000), SecureFlash::kAccepted);
    EXPECT_EQ(service().capsule(), std::vector<uint8_t>(other.begin(), other.begin() + 0x2000));

    // The whole capsule in 257 requests, the last of 0x1000 bytes.
    service().clearRequests();
    ASSERT_TRUE(upload(capsule));
    // The capsule is 0x1001000 bytes: 256 chunks of 0x10000 and one of 0x1000.
    EXPECT_EQ(service().requests().size(), 257u);
    EXPECT_EQ(service().requests().back().length, 0x1000u);
    EXPECT_EQ(service().capsule(), capsule);
}

TEST_F(SecureFlashTest, ChunksOutOfRangeAreRefusedAndChangeNothing)
{
    std::vector<uint8_t> capsule = simtest::unsignedCapsule();
    // Loads 256 full chunks and leaves 0x1000 bytes to go. The cases that use this end as their
    // offset are therefore in order, and only their length or buffer address can get them refused.
    ASSERT_TRUE(upload(std::vector<uint8_t>(capsule.begin(), capsule.begin() + 0x1000000)));
    const uint32_t end = 0x1000000;
    // The wrapping case adds up to 0x1000 in 32 bits, which would look in range; it is also out of
    // order, so its outcome shows that the range is checked first. Address 0x60000000 lies in the
    // gap between the RAM regions. The low half of 0x17FD50000 is the real chunk buffer, so a
    // service that dropped the high half would accept it.
    struct Case {
        const char *what;
        uint32_t offset;
        uint32_t length;
        uint64_t chunkAddress;
        uint8_t status;
        Outcome outcome;
    } cases[] = {
        {"empty chunk", end, 0, kChunkBuffer, SecureFlash::kRefusedRange, Outcome::ChunkOutOfRange},
        {"longer than 64 KiB", end, 0x10001, kChunkBuffer, SecureFlash::kRefusedRange,
         Outcome::ChunkOutOfRange},
        {"past the capsule's end", end, 0x1001, kChunkBuffer, SecureFlash::kRefusedRange,
         Outcome::ChunkOutOfRange},
        {"offset wraps", 0xFFFFF000, 0x2000, kChunkBuffer, SecureFlash::kRefusedRange,
         Outcome::ChunkOutOfRange},
        {"chunk buffer not in RAM", end, 0x1000, 0x60000000, SecureFlash::kRefusedUnreadable,
         Outcome::ChunkUnreadable},
        {"chunk buffer above 4 GiB without RAM", end, 0x1000, 0x17FD50000ull, SecureFlash::kRefusedUnreadable,
         Outcome::ChunkUnreadable},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(loadChunk(capsule, t.offset, t.length, t.chunkAddress), t.status);
        EXPECT_EQ(service().requests().back().outcome, t.outcome);
        // The size stays the same after each refusal, so every case starts from the same state.
        EXPECT_EQ(service().capsule().size(), end);
    }
    // The last chunk still fits exactly.
    EXPECT_EQ(loadChunk(capsule, end, 0x1000), SecureFlash::kAccepted);
    EXPECT_EQ(service().capsule(), capsule);
}

TEST_F(SecureFlashTest, QueryAnswerComesFromTheProfile)
{
    // Each expected answer of a running service ends with one zero more than the profile gives,
    // which shows that nothing is written past the configured bytes.
    struct Case {
        const char *what;
        std::optional<const char *> query; // nullopt: no secureFlash section
        std::vector<uint8_t> expected;     // the first bytes of the buffer afterwards
    } cases[] = {
        {"offered", "01 01", {0x01, 0x01, 0x00}},
        {"byte 1 zero", "01 00", {0x01, 0x00, 0x00}},
        {"longer answer", "5A A5 03 04", {0x5A, 0xA5, 0x03, 0x04, 0x00}},
        {"no service", std::nullopt, {0x00, 0x00, 0x00}},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        bootWith(t.query ? secureFlashProfile(*t.query) : simtest::smallProfile());
        // Has to follow bootWith, which remaps the buffer. The zeros are also the expected result
        // without a service, where the command leaves the buffer alone.
        std::memset(buffers.query, 0, 259);
        raise(kQuery, kQueryBuffer);
        EXPECT_EQ(std::vector<uint8_t>(buffers.query, buffers.query + t.expected.size()), t.expected);
    }
}

TEST_F(SecureFlashTest, VerifyAcceptsACapsuleSignedWithTheBoardKeyAndKeepsIt)
{
    std::vector<uint8_t> capsule = simtest::signedCapsule(simtest::testSigningKey());
    ASSERT_TRUE(upload(capsule));
    EXPECT_EQ(verify(2), 0);
    EXPECT_EQ(service().requests().back().outcome, Outcome::Verified);
    // An update verifies again, with kind 4 for some callers, without uploading.
    EXPECT_EQ(verify(4), 0);
    // The third check on a single upload: neither an earlier success nor a change of kind uses up
    // the loaded capsule.
    EXPECT_EQ(verify(2), 0);
}

TEST_F(SecureFlashTest, VerifyRefusesATamperedCapsule)
{
    sim::CapsuleSigningKey key = simtest::testSigningKey();
    const std::vector<uint8_t> good = simtest::signedCapsule(key);
    // The expected check shows how far the examination gets. A wrong GUID or ROM offset means no
    // capsule at all, a wrong scheme or tag counts as unsigned, and other changed bytes only show
    // up when the signature is checked.
    struct Case {
        const char *what;
        std::size_t offset;
        sim::CapsuleCheck check;
    } cases[] = {
        {"capsule flags (not examined, but signed)", c::kFlagsAt, sim::CapsuleCheck::BadSignature},
        {"reserved header byte after the signature", c::kSignatureEnd, sim::CapsuleCheck::BadSignature},
        {"last header byte", c::kHeaderSize - 1, sim::CapsuleCheck::BadSignature},
        {"first ROM byte", c::kHeaderSize, sim::CapsuleCheck::BadSignature},
        {"last ROM byte", c::kCapsuleSize - 1, sim::CapsuleCheck::BadSignature},
        {"first signature byte", c::kSignatureAt, sim::CapsuleCheck::BadSignature},
        {"last signature byte", c::kSignatureEnd - 1, sim::CapsuleCheck::BadSignature},
        {"reserved byte of the signature block", c::kSignatureLengthAt + 4, sim::CapsuleCheck::BadSignature},
        {"signature scheme", c::kSignatureSchemeAt, sim::CapsuleCheck::Unsigned},
        {"signature tag", c::kSignatureTagAt, sim::CapsuleCheck::Unsigned},
        {"capsule GUID", c::kGuidAt + 3, sim::CapsuleCheck::NotACapsule},
        {"ROM offset", c::kRomOffsetAt, sim::CapsuleCheck::NotACapsule},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        std::vector<uint8_t> capsule = good;
        // Flips one bit in a fresh copy, so the changes of earlier cases do not add up.
        capsule[t.offset] ^= 0x01;
        ASSERT_TRUE(upload(capsule));
        EXPECT_EQ(verify(), SecureFlash::kRefusedCapsule);
        // Stops here if no check was recorded, because the next line dereferences the optional.
        ASSERT_TRUE(service().requests().back().check.has_value());
        EXPECT_EQ(*service().requests().back().check, t.check);
    }
    // The untouched capsule passes the same way, so each refusal above is the byte's doing.
    ASSERT_TRUE(upload(good));
    EXPECT_EQ(verify(), 0);
}

TEST_F(SecureFlashTest, VerifyRefusesACapsuleSignedWithAnotherKeyOrNotSigned)
{
    sim::CapsuleSigningKey other = sim::CapsuleSigningKey::generate();
    ASSERT_TRUE(upload(simtest::signedCapsule(other)));
    EXPECT_EQ(verify(), SecureFlash::kRefusedCapsule);
    // The result byte is the same for a foreign key and a missing signature. Only the recorded
    // check tells them apart.
    EXPECT_EQ(*service().requests().back().check, sim::CapsuleCheck::BadSignature);

    ASSERT_TRUE(upload(simtest::unsignedCapsule()));
    EXPECT_EQ(verify(), SecureFlash::kRefusedCapsule);
    EXPECT_EQ(*service().requests().back().check, sim::CapsuleCheck::Unsigned);
}

TEST_F(SecureFlashTest, VerifyRefusesAWrongRequestBeforeLookingAtTheCapsule)
{
    std::vector<uint8_t> capsule = simtest::signedCapsule(simtest::testSigningKey());
    // The capsule is valid, so each refusal below can only come from the request's own fields.
    ASSERT_TRUE(upload(capsule));
    struct Case {
        const char *what;
        uint8_t kind;
        uint32_t size;
        uint32_t constant;
        uint8_t result;
        Outcome outcome;
    } cases[] = {
        {"kind 0", 0, c::kCapsuleSize, 7, SecureFlash::kRefusedKind, Outcome::WrongKind},
        {"kind 1", 1, c::kCapsuleSize, 7, SecureFlash::kRefusedKind, Outcome::WrongKind},
        {"kind 3", 3, c::kCapsuleSize, 7, SecureFlash::kRefusedKind, Outcome::WrongKind},
        {"constant 6", 2, c::kCapsuleSize, 6, SecureFlash::kRefusedKind, Outcome::WrongKind},
        {"size one short", 2, c::kCapsuleSize - 1, 7, SecureFlash::kRefusedSize, Outcome::WrongSize},
        {"size 0", 2, 0, 7, SecureFlash::kRefusedSize, Outcome::WrongSize},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(verify(t.kind, t.size, t.constant), t.result);
        EXPECT_EQ(service().requests().back().outcome, t.outcome);
        // No recorded check means the service refused before it examined the capsule.
        EXPECT_FALSE(service().requests().back().check.has_value());
    }
    // The refused requests left the capsule loaded, so a correct one still succeeds without
    // another upload.
    EXPECT_EQ(verify(2), 0);

    // A profile that accepts only kind 4 refuses kind 2.
    Json profile = secureFlashProfile();
    profile["secureFlash"]["verifyKinds"] = {4};
    bootWith(profile);
    // The capsule was held by the previous board's service, so the new board needs its own upload.
    ASSERT_TRUE(upload(capsule));
    EXPECT_EQ(verify(2), SecureFlash::kRefusedKind);
    EXPECT_EQ(verify(4), 0);
}

TEST_F(SecureFlashTest, VerifyWithoutAWholeCapsuleIsRefused)
{
    EXPECT_EQ(verify(), SecureFlash::kRefusedSize); // nothing loaded yet
    std::vector<uint8_t> capsule = simtest::signedCapsule(simtest::testSigningKey());
    ASSERT_EQ(loadChunk(capsule, 0, 0x10000), 0);
    EXPECT_EQ(verify(), SecureFlash::kRefusedSize);
    // The size in the request is compared with the number of bytes loaded. Here both are 0x10000,
    // so the request passes that step and is refused by the capsule check instead.
    EXPECT_EQ(verify(2, 0x10000), SecureFlash::kRefusedCapsule); // the part loaded is no capsule
}

TEST_F(SecureFlashTest, RequestAddressTakesBothRegisterValues)
{
    // A verify request above 4 GiB: only value 2 tells it from the RAM-less address in value 1.
    Json profile = secureFlashProfile();
    // Adds 64 KiB of RAM from 4 GiB up, where the request will lie.
    profile["memory"]["ram"].push_back({{"name", "high"}, {"base", "0x100000000"}, {"length", "0x10000"}});
    bootWith(profile);
    ASSERT_TRUE(upload(simtest::signedCapsule(simtest::testSigningKey())));
    // Splits into 0x100 and 1. A service using value 1 alone would look at address 0x100, where
    // this test has put no request.
    const uint64_t high = 0x100000100ull;
    // Built by hand in the same layout as verify(), because the mapped buffers cover only the low
    // addresses. Byte 1 is the low byte of the constant 7.
    std::vector<uint8_t> request(34, 0);
    request[0] = 2;
    request[1] = 7;
    std::memcpy(request.data() + 21, &c::kCapsuleSize, 4);
    request[29] = 0xA5;
    ASSERT_TRUE(sim::board().memory().writeBytes(high, request));
    raise(kVerify, high);
    EXPECT_EQ(service().requests().back().address, high);
    EXPECT_EQ(*sim::board().memory().read<uint8_t>(high + 29), 0);
}

// Needs no fixture: the key is checked while the board is built from the profile, before any
// request could be made.
TEST(SecureFlashProfile, PublicKeyMustBeOfTheCapsuleScheme)
{
    Json good = simtest::testPublicKey();
    std::string n = good["n"];
    // 512 hex digits are 256 bytes, or 2048 bits. The "XY" case keeps the full length so that only
    // the digits are wrong. Exponent 010000 is 65536, the even neighbour of the usual 65537.
    struct Case {
        const char *what;
        Json key;
    } cases[] = {
        {"2048-bit modulus", {{"n", n.substr(0, 512)}, {"e", "010001"}}},
        {"modulus not hex", {{"n", "XY" + n.substr(2)}, {"e", "010001"}}},
        {"even exponent", {{"n", n}, {"e", "010000"}}},
        {"exponent 1", {{"n", n}, {"e", "01"}}},
        {"no exponent", {{"n", n}}},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        Json profile = secureFlashProfile();
        profile["secureFlash"]["publicKey"] = t.key;
        EXPECT_THROW(sim::Board::fromProfile(profile), sim::ProfileError);
    }
    // The unchanged key builds a board, so the exceptions above come from the altered keys.
    EXPECT_NO_THROW(sim::Board::fromProfile(secureFlashProfile()));
}

} // namespace
