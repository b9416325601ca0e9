// Capsules and keys for the tests of the secure-flash service: the test signing key kept with the
// zlcapsule tests, and capsules of this board's layout around a patterned ROM image.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/core/Json.h"
#include "sim/firmware/CapsuleLayout.h"
#include "sim/firmware/CapsuleSignature.h"

namespace simtest {

inline std::string readKeyFile(const std::string &name)
{
    std::ifstream in(std::string(ZL_TEST_KEY_DIR) + "/" + name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty())
        throw std::runtime_error(std::string("test key file missing: ") + ZL_TEST_KEY_DIR + "/" + name);
    return text;
}

inline sim::CapsuleSigningKey testSigningKey()
{
    return sim::CapsuleSigningKey::fromText(readKeyFile("test-signing-key.private.sexp"));
}

// {"n": ..., "e": ...} as a profile's "secureFlash.publicKey" takes it.
inline sim::Json testPublicKey()
{
    return sim::Json::parse(readKeyFile("test-signing-key.public.json"));
}

// A capsule header of this board around a ROM image whose every byte differs from its neighbours,
// so that a chunk placed at the wrong offset shows. Not signed.
inline std::vector<uint8_t> unsignedCapsule(uint8_t seed = 0)
{
    namespace c = sim::capsule;
    std::vector<uint8_t> capsule(c::kCapsuleSize, 0);
    std::copy(c::kGuid.begin(), c::kGuid.end(), capsule.begin());
    auto put32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            capsule[at + i] = uint8_t(v >> (8 * i));
    };
    put32(c::kHeaderSizeAt, c::kHeaderSize);
    put32(c::kImageSizeAt, c::kCapsuleSize);
    capsule[c::kRomOffsetAt] = 0x00;
    capsule[c::kRomOffsetAt + 1] = 0x10;
    for (std::size_t i = c::kHeaderSize; i < capsule.size(); i++)
        capsule[i] = uint8_t(i * 7 + (i >> 16) + seed);
    return capsule;
}

inline std::vector<uint8_t> signedCapsule(const sim::CapsuleSigningKey &key, uint8_t seed = 0)
{
    std::vector<uint8_t> capsule = unsignedCapsule(seed);
    key.sign(capsule);
    return capsule;
}

} // namespace simtest
