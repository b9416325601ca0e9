// The capsule signature (layout in CapsuleLayout.h): RSA-3072 with PKCS#1 v1.5 over a SHA-256
// digest, made and checked with libgcrypt. The firmware's secure-flash service holds the board's
// public key (from the board profile) and checks uploaded capsules against it; zlcapsule holds the
// private key and signs.
//
// Key texts:
// - a private key is libgcrypt's S-expression (private-key (rsa (n ..) (e ..) (d ..) ...)) in its
//   advanced text form, as `zlcapsule keygen` writes it;
// - a public key is its modulus and public exponent as big-endian hex digits, as a board profile
//   lists them ("secureFlash.publicKey": {"n": "...", "e": "010001"}).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

struct gcry_sexp;

namespace sim {

// A key text that is not a key of the capsule scheme, or a libgcrypt failure; the message says
// what was found and what was expected.
class CapsuleKeyError : public std::runtime_error {
  public:
    explicit CapsuleKeyError(const std::string &message) : std::runtime_error(message) {}
};

class CapsulePublicKey {
  public:
    // Hex digits, blanks allowed between them. CapsuleKeyError unless the modulus is 3072 bits
    // wide and the exponent odd and above 1.
    static CapsulePublicKey fromHex(std::string_view modulus, std::string_view exponent);

    CapsulePublicKey(CapsulePublicKey &&other) noexcept;
    CapsulePublicKey &operator=(CapsulePublicKey &&other) noexcept;
    ~CapsulePublicKey();

    // Upper-case hex digits, without leading zero bytes.
    std::string modulusHex() const;
    std::string exponentHex() const;

    gcry_sexp *sexp() const { return key_; }

  private:
    explicit CapsulePublicKey(gcry_sexp *key) : key_(key) {}
    friend class CapsuleSigningKey;

    gcry_sexp *key_ = nullptr;
};

class CapsuleSigningKey {
  public:
    // A new RSA-3072 key with the public exponent 65537.
    static CapsuleSigningKey generate();
    // CapsuleKeyError unless the text is an RSA-3072 private key that passes libgcrypt's check.
    static CapsuleSigningKey fromText(std::string_view text);

    CapsuleSigningKey(CapsuleSigningKey &&other) noexcept;
    CapsuleSigningKey &operator=(CapsuleSigningKey &&other) noexcept;
    ~CapsuleSigningKey();

    std::string text() const;
    CapsulePublicKey publicKey() const;

    // Writes the signature block and the signature of a whole capsule (capsule::kCapsuleSize
    // bytes; CapsuleKeyError otherwise), over what it holds now.
    void sign(std::span<uint8_t> capsule) const;

  private:
    explicit CapsuleSigningKey(gcry_sexp *key) : key_(key) {}

    gcry_sexp *key_ = nullptr;
};

enum class CapsuleCheck {
    Verified,
    WrongSize,    // not capsule::kCapsuleSize bytes
    NotACapsule,  // capsule GUID, header size, image size or ROM offset differ
    Unsigned,     // no signature block of the scheme
    BadSignature, // the signature does not match the capsule under this key
};

const char *capsuleCheckName(CapsuleCheck check);

// The SHA-256 digest the signature covers (everything but the signature's own bytes).
std::array<uint8_t, 32> capsuleDigest(std::span<const uint8_t> capsule);

CapsuleCheck checkCapsule(std::span<const uint8_t> capsule, const CapsulePublicKey &key);

} // namespace sim
