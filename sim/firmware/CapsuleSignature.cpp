#include "sim/firmware/CapsuleSignature.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <gcrypt.h>

#include "sim/core/Endian.h"
#include "sim/firmware/CapsuleLayout.h"
#include "sim/firmware/GcryptLibrary.h"

namespace sim {

namespace {

namespace c = capsule;

// Owners of libgcrypt objects for the length of one operation.
struct Sexp {
    // Starts null so that its address can be passed to libgcrypt as an output argument; releasing
    // null does nothing. The struct must not be copied, since both copies would release the same
    // object.
    gcry_sexp_t p = nullptr;
    ~Sexp() { gcry_sexp_release(p); }
};
struct Mpi {
    gcry_mpi_t p = nullptr;
    ~Mpi() { gcry_mpi_release(p); }
};

[[noreturn]] void failWith(const std::string &what, gcry_error_t error)
{
    throw CapsuleKeyError(fmt::format("{}: {}", what, gcry_strerror(error)));
}

// Turns a failure to start libgcrypt into CapsuleKeyError, so callers have one exception type to
// catch.
void initialize()
{
    try {
        initializeGcrypt();
    } catch (const std::exception &e) {
        throw CapsuleKeyError(e.what());
    }
}

// Returns nothing for a character that is neither a hex digit nor a blank, and also for text
// without digits.
std::optional<std::vector<uint8_t>> hexBytes(std::string_view text)
{
    std::string digits;
    for (char ch : text) {
        if (ch == ' ' || ch == '\n' || ch == '\t')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(ch)))
            return std::nullopt;
        digits += ch;
    }
    if (digits.empty())
        return std::nullopt;
    // An odd count gets a zero in front, which keeps the value: "10001" becomes "010001" and gives
    // the bytes 01 00 01.
    if (digits.size() % 2 != 0)
        digits.insert(digits.begin(), '0');
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Drops zero bytes only until the first other byte, so 00 01 00 01 gives "010001". An empty or
// all-zero input gives "00".
std::string hexText(const std::vector<uint8_t> &bytes)
{
    std::string text;
    bool leading = true;
    for (uint8_t byte : bytes) {
        if (leading && byte == 0)
            continue;
        leading = false;
        text += fmt::format("{:02X}", byte);
    }
    return text.empty() ? "00" : text;
}

// The unsigned big-endian bytes of the MPI named `token` inside `sexp`.
std::vector<uint8_t> parameterBytes(gcry_sexp_t sexp, const char *token)
{
    Sexp found{gcry_sexp_find_token(sexp, token, 0)};
    if (found.p == nullptr)
        throw CapsuleKeyError(fmt::format("the key has no parameter \"{}\"", token));
    Mpi value{gcry_sexp_nth_mpi(found.p, 1, GCRYMPI_FMT_USG)};
    if (value.p == nullptr)
        throw CapsuleKeyError(fmt::format("the key's parameter \"{}\" is not a number", token));
    // Rounds the bit count up to bytes and adds a spare one: 65537 has 17 bits, so the buffer is 4
    // bytes, of which 3 are written and kept by the resize below.
    std::vector<uint8_t> bytes((gcry_mpi_get_nbits(value.p) + 7) / 8 + 1);
    size_t written = 0;
    if (gcry_error_t e = gcry_mpi_print(GCRYMPI_FMT_USG, bytes.data(), bytes.size(), &written, value.p))
        failWith("reading a key parameter", e);
    bytes.resize(written);
    return bytes;
}

// Serves hex input and keys taken from a signing key alike, so both pass the same tests. The
// caller owns the returned S-expression.
gcry_sexp_t publicKeySexp(const std::vector<uint8_t> &modulus, const std::vector<uint8_t> &exponent)
{
    Mpi n, e;
    if (gcry_error_t err = gcry_mpi_scan(&n.p, GCRYMPI_FMT_USG, modulus.data(), modulus.size(), nullptr))
        failWith("reading the modulus", err);
    if (gcry_error_t err = gcry_mpi_scan(&e.p, GCRYMPI_FMT_USG, exponent.data(), exponent.size(), nullptr))
        failWith("reading the exponent", err);
    // The bit count ignores leading zeros, so a 384-byte modulus whose top bit is clear is refused
    // as too narrow.
    if (gcry_mpi_get_nbits(n.p) != c::kRsaBits)
        throw CapsuleKeyError(fmt::format("the modulus is {} bits wide but the capsule scheme expects {}",
                                          gcry_mpi_get_nbits(n.p), c::kRsaBits));
    // Bit 0 rules out even numbers including 0, and the width test rules out 1; the smallest
    // exponent accepted is 3, which has two bits.
    if (!gcry_mpi_test_bit(e.p, 0) || gcry_mpi_get_nbits(e.p) < 2)
        throw CapsuleKeyError("the public exponent is not an odd number above 1");
    gcry_sexp_t key = nullptr;
    if (gcry_error_t err = gcry_sexp_build(&key, nullptr, "(public-key (rsa (n %m) (e %m)))", n.p, e.p))
        failWith("building the public key", err);
    return key;
}

// `(data (flags pkcs1) (hash sha256 ...))`: libgcrypt adds the DigestInfo and the PKCS#1 v1.5
// padding itself.
gcry_sexp_t digestSexp(std::span<const uint8_t> capsuleBytes)
{
    std::array<uint8_t, 32> digest = capsuleDigest(capsuleBytes);
    gcry_sexp_t data = nullptr;
    if (gcry_error_t e = gcry_sexp_build(&data, nullptr, "(data (flags pkcs1) (hash sha256 %b))",
                                         int(digest.size()), digest.data()))
        failWith("building the digest", e);
    return data;
}

} // namespace

// --- public key --------------------------------------------------------------------------------

CapsulePublicKey CapsulePublicKey::fromHex(std::string_view modulus, std::string_view exponent)
{
    initialize();
    std::optional<std::vector<uint8_t>> n = hexBytes(modulus);
    if (!n)
        throw CapsuleKeyError("the modulus is not hex digits");
    std::optional<std::vector<uint8_t>> e = hexBytes(exponent);
    if (!e)
        throw CapsuleKeyError("the exponent is not hex digits");
    return CapsulePublicKey(publicKeySexp(*n, *e));
}

CapsulePublicKey::CapsulePublicKey(CapsulePublicKey &&other) noexcept : key_(other.key_)
{
    other.key_ = nullptr;
}

// The swap hands the old key to the other object, whose destructor releases it; assigning an
// object to itself changes nothing.
CapsulePublicKey &CapsulePublicKey::operator=(CapsulePublicKey &&other) noexcept
{
    std::swap(key_, other.key_);
    return *this;
}

CapsulePublicKey::~CapsulePublicKey()
{
    gcry_sexp_release(key_);
}

std::string CapsulePublicKey::modulusHex() const
{
    return hexText(parameterBytes(key_, "n"));
}
std::string CapsulePublicKey::exponentHex() const
{
    return hexText(parameterBytes(key_, "e"));
}

// --- signing key -------------------------------------------------------------------------------

CapsuleSigningKey CapsuleSigningKey::generate()
{
    initialize();
    Sexp parameters, pair;
    if (gcry_error_t e = gcry_sexp_build(&parameters.p, nullptr, "(genkey (rsa (nbits %d) (rsa-use-e %d)))",
                                         int(c::kRsaBits), 65537))
        failWith("building the key parameters", e);
    if (gcry_error_t e = gcry_pk_genkey(&pair.p, parameters.p))
        failWith("generating the key", e);
    // The token search returns a new S-expression, so the secret part outlives the pair, which is
    // released on return.
    gcry_sexp_t secret = gcry_sexp_find_token(pair.p, "private-key", 0);
    if (secret == nullptr)
        throw CapsuleKeyError("libgcrypt made a key pair without a private key");
    return CapsuleSigningKey(secret);
}

CapsuleSigningKey CapsuleSigningKey::fromText(std::string_view text)
{
    initialize();
    Sexp parsed;
    if (gcry_error_t e = gcry_sexp_sscan(&parsed.p, nullptr, text.data(), text.size()))
        failWith("the private key is not an S-expression", e);
    Sexp secret{gcry_sexp_find_token(parsed.p, "private-key", 0)};
    if (secret.p == nullptr)
        throw CapsuleKeyError("the text holds no (private-key ...)");
    Sexp rsa{gcry_sexp_find_token(secret.p, "rsa", 0)};
    if (rsa.p == nullptr)
        throw CapsuleKeyError("the private key is not an RSA key");
    // Width is tested before the key check below, so a key of another size gets a message naming
    // both sizes.
    if (unsigned bits = gcry_pk_get_nbits(secret.p); bits != c::kRsaBits)
        throw CapsuleKeyError(fmt::format("the private key is {} bits wide but the capsule scheme expects {}",
                                          bits, c::kRsaBits));
    if (gcry_error_t e = gcry_pk_testkey(secret.p))
        failWith("the private key fails libgcrypt's check", e);
    CapsuleSigningKey key(secret.p);
    // The key object now owns the S-expression; without this reset it would be released twice.
    secret.p = nullptr;
    return key;
}

CapsuleSigningKey::CapsuleSigningKey(CapsuleSigningKey &&other) noexcept : key_(other.key_)
{
    other.key_ = nullptr;
}

CapsuleSigningKey &CapsuleSigningKey::operator=(CapsuleSigningKey &&other) noexcept
{
    std::swap(key_, other.key_);
    return *this;
}

CapsuleSigningKey::~CapsuleSigningKey()
{
    gcry_sexp_release(key_);
}

std::string CapsuleSigningKey::text() const
{
    // The first call has no buffer and only returns the space needed; the second writes the text.
    std::size_t length = gcry_sexp_sprint(key_, GCRYSEXP_FMT_ADVANCED, nullptr, 0);
    std::string out(length, '\0');
    length = gcry_sexp_sprint(key_, GCRYSEXP_FMT_ADVANCED, out.data(), out.size());
    out.resize(length);
    // The text form ends with the NUL that libgcrypt counts.
    while (!out.empty() && out.back() == '\0')
        out.pop_back();
    return out;
}

// Builds a new key from n and e alone, so no private parameter is carried into the result.
CapsulePublicKey CapsuleSigningKey::publicKey() const
{
    return CapsulePublicKey(publicKeySexp(parameterBytes(key_, "n"), parameterBytes(key_, "e")));
}

void CapsuleSigningKey::sign(std::span<uint8_t> capsuleBytes) const
{
    if (capsuleBytes.size() != c::kCapsuleSize)
        throw CapsuleKeyError(
            fmt::format("a capsule is 0x{:X} bytes but got 0x{:X}", c::kCapsuleSize, capsuleBytes.size()));
    std::memcpy(capsuleBytes.data() + c::kSignatureTagAt, c::kSignatureTag.data(), c::kSignatureTag.size());
    writeLe16(capsuleBytes, c::kSignatureVersionAt, c::kSignatureVersion);
    writeLe16(capsuleBytes, c::kSignatureSchemeAt, c::kSchemeRsa3072Pkcs1Sha256);
    writeLe32(capsuleBytes, c::kSignatureLengthAt, c::kSignatureLength);
    std::memset(capsuleBytes.data() + c::kSignatureLengthAt + 4, 0,
                c::kSignatureAt - (c::kSignatureLengthAt + 4));

    Sexp data{digestSexp(capsuleBytes)}, signature;
    if (gcry_error_t e = gcry_pk_sign(&signature.p, data.p, key_))
        failWith("signing the capsule", e);
    std::vector<uint8_t> s = parameterBytes(signature.p, "s");
    if (s.size() > c::kSignatureLength)
        throw CapsuleKeyError(
            fmt::format("the signature is {} bytes, more than {}", s.size(), c::kSignatureLength));
    // s is a number below the modulus: right-aligned in the field, leading zero bytes kept.
    uint8_t *field = capsuleBytes.data() + c::kSignatureAt;
    std::memset(field, 0, c::kSignatureLength);
    std::memcpy(field + (c::kSignatureLength - s.size()), s.data(), s.size());
}

// --- checking ----------------------------------------------------------------------------------

const char *capsuleCheckName(CapsuleCheck check)
{
    switch (check) {
    case CapsuleCheck::Verified:
        return "verified";
    case CapsuleCheck::WrongSize:
        return "not a capsule's size";
    case CapsuleCheck::NotACapsule:
        return "capsule header not of this board's kind";
    case CapsuleCheck::Unsigned:
        return "no signature block of the capsule scheme";
    case CapsuleCheck::BadSignature:
        return "signature does not match the board's key";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

std::array<uint8_t, 32> capsuleDigest(std::span<const uint8_t> capsuleBytes)
{
    initialize();
    // Guarantees that the 0x40 bytes and the skipped signature exist, and that the subtraction
    // below cannot wrap. The full capsule size is not required here; sign and checkCapsule test it
    // themselves.
    if (capsuleBytes.size() < c::kSignatureEnd)
        throw CapsuleKeyError("too short for a capsule header");
    gcry_md_hd_t md = nullptr;
    if (gcry_error_t e = gcry_md_open(&md, GCRY_MD_SHA256, 0))
        failWith("opening SHA-256", e);
    // Two writes in a row hash like one joined buffer. For a whole capsule they take 0x40 and
    // 0x1000E40 bytes, leaving out the 0x180 of the signature.
    gcry_md_write(md, capsuleBytes.data(), c::kSignatureAt);
    gcry_md_write(md, capsuleBytes.data() + c::kSignatureEnd, capsuleBytes.size() - c::kSignatureEnd);
    std::array<uint8_t, 32> digest;
    // The digest returned by gcry_md_read lives inside the handle, so it is copied out before the
    // handle is closed.
    std::memcpy(digest.data(), gcry_md_read(md, GCRY_MD_SHA256), digest.size());
    gcry_md_close(md);
    return digest;
}

CapsuleCheck checkCapsule(std::span<const uint8_t> capsuleBytes, const CapsulePublicKey &key)
{
    if (capsuleBytes.size() != c::kCapsuleSize)
        return CapsuleCheck::WrongSize;
    if (std::memcmp(capsuleBytes.data() + c::kGuidAt, c::kGuid.data(), c::kGuid.size()) != 0 ||
        readLe32(capsuleBytes, c::kHeaderSizeAt) != c::kHeaderSize ||
        readLe32(capsuleBytes, c::kImageSizeAt) != c::kCapsuleSize ||
        readLe16(capsuleBytes, c::kRomOffsetAt) != c::kHeaderSize)
        return CapsuleCheck::NotACapsule;
    if (std::memcmp(capsuleBytes.data() + c::kSignatureTagAt, c::kSignatureTag.data(),
                    c::kSignatureTag.size()) != 0 ||
        readLe16(capsuleBytes, c::kSignatureVersionAt) != c::kSignatureVersion ||
        readLe16(capsuleBytes, c::kSignatureSchemeAt) != c::kSchemeRsa3072Pkcs1Sha256 ||
        readLe32(capsuleBytes, c::kSignatureLengthAt) != c::kSignatureLength)
        return CapsuleCheck::Unsigned;

    Mpi s;
    if (gcry_mpi_scan(&s.p, GCRYMPI_FMT_USG, capsuleBytes.data() + c::kSignatureAt, c::kSignatureLength,
                      nullptr))
        return CapsuleCheck::BadSignature;
    Sexp signature, data{digestSexp(capsuleBytes)};
    if (gcry_sexp_build(&signature.p, nullptr, "(sig-val (rsa (s %m)))", s.p))
        return CapsuleCheck::BadSignature;
    return gcry_pk_verify(signature.p, data.p, key.sexp()) == 0 ? CapsuleCheck::Verified
                                                                : CapsuleCheck::BadSignature;
}

} // namespace sim
