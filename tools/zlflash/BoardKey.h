// The capsule's signature judged with the board's own capsule key (the profile's
// secureFlash.publicKey), before any call, so that a capsule the BIOS would refuse is named for why:
// a signature of another key, one that is missing or empty, or an image changed after it was
// signed. The library itself only learns that the BIOS refused ("Security verification failed.").
//
// On Linux the key is the simulated board's own. ZLIO.dll exports only the driver's C functions and
// the control interface, so under Windows the tool cannot read the key: the BIOS's answer alone
// then stands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zlflash {

namespace BoardKey {

struct Verdict {
    std::string name;   // "wrongKey", "badSignature", "corruptedImage"
    std::string reason; // a sentence for the person
};

// Why the board's key refuses the capsule (a whole capsule of its header's size); nothing when it
// verifies it, when the header itself is malformed (the library names that), or when the tool
// cannot read a key (no secure flash on the board, or the Windows build).
std::optional<Verdict> refusal(const std::vector<uint8_t> &capsule);

} // namespace BoardKey

} // namespace zlflash
