// Capsules and keys for the tests of the secure-flash service: the test signing key kept with the
// zlcapsule tests, and capsules of this board's layout around a patterned ROM image.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/core/Endian.h"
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
    sim::writeLe32(capsule, c::kHeaderSizeAt, c::kHeaderSize);
    sim::writeLe32(capsule, c::kImageSizeAt, c::kCapsuleSize);
    sim::writeLe16(capsule, c::kRomOffsetAt, 0x1000);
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
