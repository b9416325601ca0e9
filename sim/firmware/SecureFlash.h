// The BIOS's secure-flash service: three software SMIs through which code under the OS hands the
// firmware a signed BIOS capsule and has it checked, before an update writes the flash.
//
// Each request passes the physical address of its request buffer in register values 1 (bits 0-31)
// and 2 (bits 32-63); the service reads the buffers where the caller says they are, wherever they
// were allocated.
//
//   0x1D load chunk. Request (17 bytes): 0 chunk buffer address (64 bits), 8 offset of the chunk in
//        the capsule, 12 chunk length, 16 status. The chunk's bytes are copied into the capsule the
//        firmware assembles in its own memory. A chunk at offset 0 starts a new capsule; every other
//        chunk must start where the previous one ended. Status 0 accepted, otherwise a refusal
//        code below; a refused chunk leaves the capsule as it was.
//   0x1E query. The profile's answer bytes are written at the start of the query buffer; the
//        caller takes secure flash as offered when its bytes 0 and 1 are both non-zero.
//   0x1F verify. Request (34 bytes): 0 kind, 1 the constant 7, 21 capsule size, 29 result. The
//        assembled capsule is checked (CapsuleSignature.h) against the board's public key when the
//        kind is one the profile accepts, the constant is 7 and the size is that of the whole
//        assembled capsule. Result 0 verified, otherwise a refusal code. The capsule stays loaded:
//        an update verifies again what an earlier validation uploaded.
//
// Profile section:
//   "secureFlash": {
//       "query": "01 01",                 answer bytes, hex (at most 512)
//       "verifyKinds": [2, 4],            request kinds the verification accepts
//       "publicKey": { "n": "...", "e": "010001" }   RSA-3072, hex
//   }
// A board without the section has no secure-flash service: the SMIs do nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/core/BoundedLog.h"
#include "sim/core/PhysicalMemory.h"
#include "sim/core/ProfileNode.h"
#include "sim/core/SmiHandler.h"
#include "sim/firmware/CapsuleSignature.h"

namespace sim {

class SecureFlash : public SmiHandler {
  public:
    static constexpr const char *kSection = "secureFlash";
    static constexpr const char *kComponentName = "secure-flash";
    static constexpr uint8_t kLoadCommand = 0x1D;
    static constexpr uint8_t kQueryCommand = 0x1E;
    static constexpr uint8_t kVerifyCommand = 0x1F;

    static constexpr std::size_t kQueryBufferSize = 512;
    static constexpr uint32_t kLargestChunk = 0x10000;
    static constexpr uint32_t kVerifyConstant = 7;

    // CapsuleLoadRequest.
    static constexpr std::size_t kLoadChunkAddressAt = 0;
    static constexpr std::size_t kLoadOffsetAt = 8;
    static constexpr std::size_t kLoadLengthAt = 12;
    static constexpr std::size_t kLoadStatusAt = 16;
    static constexpr std::size_t kLoadRequestSize = 17;
    // CapsuleVerifyRequest.
    static constexpr std::size_t kVerifyKindAt = 0;
    static constexpr std::size_t kVerifyConstantAt = 1;
    static constexpr std::size_t kVerifySizeAt = 21;
    static constexpr std::size_t kVerifyResultAt = 29;
    static constexpr std::size_t kVerifyRequestSize = 34;

    // Status and result codes the firmware leaves.
    static constexpr uint8_t kAccepted = 0;
    static constexpr uint8_t kRefusedRange = 0x02;      // length 0, above 64 KiB, or past the capsule's end
    static constexpr uint8_t kRefusedOrder = 0x03;      // not at offset 0 nor where the last chunk ended
    static constexpr uint8_t kRefusedUnreadable = 0x04; // the chunk buffer is not in RAM
    static constexpr uint8_t kRefusedKind = 0x10;       // kind not accepted, or the constant not 7
    static constexpr uint8_t kRefusedSize = 0x11;       // no capsule loaded, or not this size
    static constexpr uint8_t kRefusedCapsule = 0x12;    // the capsule failed its check

    enum class Outcome {
        ChunkAccepted,
        ChunkOutOfRange,
        ChunkOutOfOrder,
        ChunkUnreadable,
        Answered,
        Verified,
        WrongKind,
        WrongSize,
        CapsuleRefused,
        Unreachable, // the request buffer is not in RAM: nothing was read or answered
    };

    struct Request {
        uint8_t command = 0;
        uint64_t address = 0;
        uint32_t offset = 0; // load: chunk offset
        uint32_t length = 0; // load: chunk length; verify: capsule size
        uint8_t kind = 0;    // verify
        Outcome outcome = Outcome::Unreachable;
        std::optional<CapsuleCheck> check; // verify: what the capsule check said
    };

    // ProfileError naming the key of a bad value.
    SecureFlash(const ProfileNode &section, PhysicalMemory &memory);

    void handleSmi(uint8_t command, SmiRegisters &registers) override;

    // The capsule assembled from the chunks accepted so far.
    const std::vector<uint8_t> &capsule() const { return capsule_; }
    const CapsulePublicKey &publicKey() const { return key_; }
    const BoundedLog<Request> &requests() const { return requests_.whole("the secure-flash requests"); }
    void clearRequests() { requests_.clear(); }

    static const char *outcomeName(Outcome outcome);

  private:
    Outcome load(Request &request);
    Outcome query(Request &request);
    Outcome verify(Request &request);

    PhysicalMemory &memory_;
    CapsulePublicKey key_;
    std::vector<uint8_t> queryAnswer_;
    std::vector<uint8_t> verifyKinds_;
    std::vector<uint8_t> capsule_;
    BoundedLog<Request> requests_;
};

} // namespace sim
