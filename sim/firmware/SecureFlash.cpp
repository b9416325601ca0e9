/*
 * Answers the three secure-flash SMIs from request buffers in simulated memory. handleSmi() builds
 * a Request, passes it to load(), query() or verify(), and logs it with its outcome. load() and
 * verify() share the assembled capsule: a caller loads chunks from offset 0 upwards without gaps,
 * then asks for the verification. Refusals reach the caller as a code in its own buffer, while a
 * bad profile value fails in the constructor.
 */
#include "sim/firmware/SecureFlash.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "sim/core/Endian.h"
#include "sim/firmware/CapsuleLayout.h"

namespace sim {

namespace {

// "01 01" or "0101": whole bytes of hex digits, blanks between them allowed.
std::vector<uint8_t> hexBytes(const ProfileNode &node, std::size_t most)
{
    const char *expected = "hex bytes (\"01 01\")";
    std::string digits;
    for (char ch : node.string()) {
        if (ch == ' ')
            continue;
        // The cast matters because isxdigit() is undefined for negative char values.
        if (!std::isxdigit(static_cast<unsigned char>(ch)))
            node.fail(expected);
        digits += ch;
    }
    // Blanks are gone by now, so this counts digits alone: with a limit of 512, up to 1024 digits
    // pass. An empty text passes too and gives no bytes.
    if (digits.size() % 2 != 0 || digits.size() / 2 > most)
        node.fail(std::string(expected) + ", at most " + std::to_string(most));
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

CapsulePublicKey keyFromProfile(const ProfileNode &section)
{
    ProfileNode key = section["publicKey"];
    if (!key.json().is_object())
        key.fail("an object {\"n\": hex, \"e\": hex}");
    try {
        return CapsulePublicKey::fromHex(key["n"].string(), key["e"].string());
    } catch (const CapsuleKeyError &e) {
        // Turns a key error into a profile error at publicKey, keeping the reason in its text.
        key.fail(std::string("an RSA-3072 public key (") + e.what() + ")");
    }
}

} // namespace

SecureFlash::SecureFlash(const ProfileNode &section, PhysicalMemory &memory)
    : memory_(memory), key_(keyFromProfile(section))
{
    // Without a "query" key both bytes are non-zero, so the service shows as offered.
    queryAnswer_ = section.has("query") ? hexBytes(section["query"], kQueryBufferSize)
                                        : std::vector<uint8_t>{0x01, 0x01};
    // A list in the profile replaces the default kinds rather than adding to them.
    if (section.has("verifyKinds")) {
        for (const ProfileNode &kind : section["verifyKinds"].elements())
            verifyKinds_.push_back(uint8_t(kind.number(0xFF)));
    } else {
        verifyKinds_ = {2, 4};
    }
}

void SecureFlash::handleSmi(uint8_t command, SmiRegisters &registers)
{
    Request request;
    request.command = command;
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined. EBX 0x1000 with ECX
    // 0x1 gives 0x100001000.
    request.address =
        uint64_t(registers.value[SmiRegisters::kEbx]) | uint64_t(registers.value[SmiRegisters::kEcx]) << 32;
    switch (command) {
    case kLoadCommand:
        request.outcome = load(request);
        break;
    case kQueryCommand:
        request.outcome = query(request);
        break;
    case kVerifyCommand:
        request.outcome = verify(request);
        break;
    default:
        // Any other command touches no memory and leaves no entry in the log.
        return;
    }
    // Logged only after the handler ran, since it fills in the offset, length, kind and check.
    requests_.add(std::move(request));
}

SecureFlash::Outcome SecureFlash::load(Request &request)
{
    std::array<uint8_t, kLoadRequestSize> record{};
    // All 17 bytes must be readable, status byte included; otherwise there is nowhere to answer
    // and only the log shows the failure.
    if (!memory_.readBytes(request.address, record))
        return Outcome::Unreachable;
    uint64_t chunkAddress = readLe64(record.data() + kLoadChunkAddressAt);
    request.offset = readLe32(record.data() + kLoadOffsetAt);
    request.length = readLe32(record.data() + kLoadLengthAt);

    // Writes the status and passes the outcome on, so the caller's byte and the log entry are set
    // together.
    auto answer = [&](uint8_t status, Outcome outcome) {
        memory_.write<uint8_t>(request.address + kLoadStatusAt, status);
        return outcome;
    };
    // The sum is taken in 64 bits: offset 0xFFFFFFFF with length 0x10 would wrap to 0xF in 32 bits
    // and pass. The length limit also bounds the buffer allocated below.
    if (request.length == 0 || request.length > kLargestChunk ||
        uint64_t(request.offset) + request.length > capsule::kCapsuleSize)
        return answer(kRefusedRange, Outcome::ChunkOutOfRange);
    // After one chunk of 0x10000 bytes the next must start at 0x10000, or at 0 to begin again.
    if (request.offset != 0 && request.offset != capsule_.size())
        return answer(kRefusedOrder, Outcome::ChunkOutOfOrder);
    // Read into a separate buffer first, so an unreadable chunk leaves the assembled capsule
    // untouched, even one at offset 0 that would have replaced it.
    std::vector<uint8_t> chunk(request.length);
    if (!memory_.readBytes(chunkAddress, chunk))
        return answer(kRefusedUnreadable, Outcome::ChunkUnreadable);
    if (request.offset == 0)
        capsule_.clear();
    capsule_.insert(capsule_.end(), chunk.begin(), chunk.end());
    return answer(kAccepted, Outcome::ChunkAccepted);
}

// An empty answer writes nothing and counts as answered, whatever the address.
SecureFlash::Outcome SecureFlash::query(Request &request)
{
    // Only the answer's own bytes are written; the caller zeroes the buffer before it asks.
    if (!queryAnswer_.empty() && !memory_.writeBytes(request.address, queryAnswer_))
        return Outcome::Unreachable;
    return Outcome::Answered;
}

SecureFlash::Outcome SecureFlash::verify(Request &request)
{
    std::array<uint8_t, kVerifyRequestSize> record{};
    if (!memory_.readBytes(request.address, record))
        return Outcome::Unreachable;
    // Noted before the checks, so the log shows what a refused request asked for.
    request.kind = record[kVerifyKindAt];
    request.length = readLe32(record.data() + kVerifySizeAt);

    auto answer = [&](uint8_t result, Outcome outcome) {
        memory_.write<uint8_t>(request.address + kVerifyResultAt, result);
        return outcome;
    };
    if (std::find(verifyKinds_.begin(), verifyKinds_.end(), request.kind) == verifyKinds_.end() ||
        readLe32(record.data() + kVerifyConstantAt) != kVerifyConstant)
        return answer(kRefusedKind, Outcome::WrongKind);
    // Without the empty test, a size of 0 would match when nothing is loaded.
    if (capsule_.empty() || request.length != capsule_.size())
        return answer(kRefusedSize, Outcome::WrongSize);
    // Set only when the check really ran; requests refused earlier keep it without a value.
    request.check = checkCapsule(capsule_, key_);
    if (*request.check != CapsuleCheck::Verified)
        return answer(kRefusedCapsule, Outcome::CapsuleRefused);
    return answer(kAccepted, Outcome::Verified);
}

const char *SecureFlash::outcomeName(Outcome outcome)
{
    // With no default case, compilers that warn about unhandled enumerators point out a new
    // Outcome without a name.
    switch (outcome) {
    case Outcome::ChunkAccepted:
        return "chunk accepted";
    case Outcome::ChunkOutOfRange:
        return "chunk out of range";
    case Outcome::ChunkOutOfOrder:
        return "chunk out of order";
    case Outcome::ChunkUnreadable:
        return "chunk buffer not in RAM";
    case Outcome::Answered:
        return "query answered";
    case Outcome::Verified:
        return "capsule verified";
    case Outcome::WrongKind:
        return "verify request of a kind not accepted";
    case Outcome::WrongSize:
        return "verify size is not the loaded capsule's";
    case Outcome::CapsuleRefused:
        return "capsule refused";
    case Outcome::Unreachable:
        return "request not in RAM";
    }
    return "?";
}

} // namespace sim
