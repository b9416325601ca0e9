// Why a capsule would or would not pass the board's secure-flash check, told apart for a person:
// a header that is not of this board's kind, a missing or empty signature, a signature this key
// did not make, or bytes changed after this key signed them. The last two differ in what the RSA
// value gives under the key: a signature the key made yields the PKCS#1 v1.5 encoding of a SHA-256
// digest, of the capsule as it was signed; any other value yields no such encoding. (Damaged
// signature bytes read as a signature of another key: nothing tells the two apart.)
//
// On the simulator's capsule classes and libgcrypt, which only the Linux builds link.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sim {
class CapsulePublicKey;
}

namespace CapsuleTrust {

enum class Verdict {
    Valid,           // the board's key verifies the signature
    CorruptedHeader, // not a capsule of this board's kind: its size or header fields
    BadSignature,    // no signature block of the capsule scheme, or an empty signature
    WrongKey,        // a signature this key did not make
    CorruptedImage,  // signed with this key, but changed since
};

struct Judgement {
    Verdict verdict = Verdict::Valid;
    std::string reason; // a sentence for the person, without the file's name
};

// "valid", "corruptedHeader", "badSignature", "wrongKey", "corruptedImage".
const char *verdictName(Verdict verdict);

Judgement judge(std::span<const uint8_t> capsule, const sim::CapsulePublicKey &key);

} // namespace CapsuleTrust
