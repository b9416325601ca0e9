#include "tools/common/CapsuleTrust.h"

#include "sim/core/Endian.h"
#include "sim/firmware/CapsuleLayout.h"
#include "sim/firmware/CapsuleSignature.h"

#include <fmt/format.h>
#include <gcrypt.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace CapsuleTrust {

namespace {

namespace c = sim::capsule;

// The DER prefix of a SHA-256 DigestInfo, which PKCS#1 v1.5 puts before the digest.
constexpr std::array<uint8_t, 19> kSha256DigestInfo = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60,
                                                       0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                                       0x01, 0x05, 0x00, 0x04, 0x20};

struct Mpi {
    gcry_mpi_t p = nullptr;
    ~Mpi() { gcry_mpi_release(p); }
};

bool scanHex(Mpi &out, std::string hex)
{
    if (hex.size() % 2 != 0)
        hex.insert(hex.begin(), '0');
    return gcry_mpi_scan(&out.p, GCRYMPI_FMT_HEX, hex.c_str(), 0, nullptr) == 0;
}

// The encoded message the key recovers from the signature: s^e mod n, big-endian, as wide as the
// signature; empty when the value is not below the modulus (a signature of a larger key).
std::vector<uint8_t> recovered(std::span<const uint8_t> capsule, const sim::CapsulePublicKey &key)
{
    Mpi s, n, e;
    if (gcry_mpi_scan(&s.p, GCRYMPI_FMT_USG, capsule.data() + c::kSignatureAt, c::kSignatureLength,
                      nullptr) != 0 ||
        !scanHex(n, key.modulusHex()) || !scanHex(e, key.exponentHex()))
        return {};
    if (gcry_mpi_cmp(s.p, n.p) >= 0)
        return {};
    Mpi m;
    m.p = gcry_mpi_new(0);
    gcry_mpi_powm(m.p, s.p, e.p, n.p);
    std::vector<uint8_t> bytes(c::kSignatureLength, 0);
    std::size_t written = 0;
    std::vector<uint8_t> value(c::kSignatureLength, 0);
    if (gcry_mpi_print(GCRYMPI_FMT_USG, value.data(), value.size(), &written, m.p) != 0)
        return {};
    std::copy_n(value.begin(), written, bytes.end() - std::ptrdiff_t(written));
    return bytes;
}

// 00 01 FF..FF 00, the DigestInfo prefix, then the 32-byte digest, which is left to the caller.
bool isSha256Encoding(const std::vector<uint8_t> &em)
{
    const std::size_t digestAt = em.size() - 32;
    const std::size_t infoAt = digestAt - kSha256DigestInfo.size();
    if (em.size() < 3 + 8 + kSha256DigestInfo.size() + 32 || em[0] != 0x00 || em[1] != 0x01 ||
        em[infoAt - 1] != 0x00)
        return false;
    if (!std::all_of(em.begin() + 2, em.begin() + std::ptrdiff_t(infoAt - 1),
                     [](uint8_t b) { return b == 0xFF; }))
        return false;
    return std::equal(kSha256DigestInfo.begin(), kSha256DigestInfo.end(),
                      em.begin() + std::ptrdiff_t(infoAt));
}

std::string headerReason(std::span<const uint8_t> capsule)
{
    if (capsule.size() != c::kCapsuleSize)
        return fmt::format("capsule size not valid: got 0x{:X} bytes but expected 0x{:X}", capsule.size(),
                           c::kCapsuleSize);
    if (!std::equal(c::kGuid.begin(), c::kGuid.end(), capsule.begin() + c::kGuidAt))
        return "not a capsule of this board: the capsule GUID differs";
    if (uint32_t got = sim::readLe32(capsule.data() + c::kHeaderSizeAt); got != c::kHeaderSize)
        return fmt::format("header size not valid: got 0x{:X} but expected 0x{:X}", got, c::kHeaderSize);
    if (uint32_t got = sim::readLe32(capsule.data() + c::kImageSizeAt); got != c::kCapsuleSize)
        return fmt::format("capsule image size not valid: got 0x{:X} but expected 0x{:X}", got,
                           c::kCapsuleSize);
    const unsigned got = sim::readLe16(capsule.data() + c::kRomOffsetAt);
    return fmt::format("ROM image offset not valid: got 0x{:X} but expected 0x{:X}", got, c::kHeaderSize);
}

} // namespace

const char *verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Valid:
        return "valid";
    case Verdict::CorruptedHeader:
        return "corruptedHeader";
    case Verdict::BadSignature:
        return "badSignature";
    case Verdict::WrongKey:
        return "wrongKey";
    case Verdict::CorruptedImage:
        return "corruptedImage";
    }
    return "?";
}

Judgement judge(std::span<const uint8_t> capsule, const sim::CapsulePublicKey &key)
{
    switch (sim::checkCapsule(capsule, key)) {
    case sim::CapsuleCheck::Verified:
        return {Verdict::Valid, "the signature matches the key"};
    case sim::CapsuleCheck::WrongSize:
    case sim::CapsuleCheck::NotACapsule:
        return {Verdict::CorruptedHeader, "corrupted header: " + headerReason(capsule)};
    case sim::CapsuleCheck::Unsigned:
        return {Verdict::BadSignature,
                "bad signature: no signature block of the capsule scheme (CSIG version 1, "
                "RSA-3072 PKCS#1 v1.5 SHA-256, 384 bytes): the capsule is not signed"};
    case sim::CapsuleCheck::BadSignature:
        break;
    }
    const uint8_t *signature = capsule.data() + c::kSignatureAt;
    if (std::all_of(signature, signature + c::kSignatureLength, [](uint8_t b) { return b == 0; }))
        return {Verdict::BadSignature, "bad signature: the signature is empty: the capsule was never signed"};
    const std::vector<uint8_t> em = recovered(capsule, key);
    if (em.empty() || !isSha256Encoding(em))
        return {Verdict::WrongKey, "wrong key: the signature was not made with this key (signed with another "
                                   "key, or its signature bytes are damaged)"};
    return {Verdict::CorruptedImage, "corrupted image: signed with this key, but the capsule's bytes changed "
                                     "after it was signed"};
}

} // namespace CapsuleTrust
