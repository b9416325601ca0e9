/*
 * Serves the flash SMIs on the simulated chip. handleSmi() copies the request block out of RAM,
 * serve() enforces the session, and erase(), write() and clearNv() check their arguments before
 * they touch the flash. The status goes back into the block, and the request is logged and
 * counted. That count drives the simulated power cut, which freezes the chip and the CMOS and ends
 * the session.
 */
#include "sim/firmware/FlashSmi.h"

#include <array>
#include <cstring>
#include <string_view>

#include "sim/core/Endian.h"
#include "sim/firmware/DefaultRom.h"

namespace sim {

namespace {

// ClearNV wipes the firmware's variable store, the NVRAM region.
constexpr RomRegion kNvram = kRomRegions[1];
// kNvram is picked by index, so reordering the region table must fail here rather than let ClearNV
// erase another region.
static_assert(std::string_view(kNvram.name) == "NVRAM");
static_assert(kRomSize == FlashChip::kSize);

bool insideChip(uint32_t offset, uint32_t length)
{
    // Subtracting avoids 32-bit wraparound: offset 0x1000 with length 0xFFFFF000 would add up to 0
    // and look valid.
    return offset < FlashChip::kSize && length <= FlashChip::kSize - offset;
}

} // namespace

FlashSmi::FlashSmi(PhysicalMemory &memory, FlashChip &chip, Cmos &cmos, const ProfileNode &section)
    : memory_(memory), chip_(chip), cmos_(cmos)
{
    // Without the key the value is 0, which means no cut is planned.
    cutAfter_ = section.numberOr(kPowerCutKey, 0);
}

void FlashSmi::handleSmi(uint8_t command, SmiRegisters &registers)
{
    Request request;
    request.code = command;
    request.block = registers.value[SmiRegisters::kEbx];
    std::array<uint8_t, kBlockSize> block{};
    // When the block can't be read, the request is still logged and counted; its status stays at
    // the default Done, so check `answered` first.
    if (memory_.readBytes(request.block, block)) {
        request.dataBuffer = readLe32(block, kDataBufferAt);
        request.flags = readLe32(block, kFlagsAt);
        request.offset = readLe32(block, kOffsetAt);
        request.length = readLe32(block, kLengthAt);
        // Power is tested before serve(), so even a begin can't open a session after a cut.
        request.status = chip_.powered() ? serve(request) : Status::NoPower;
        request.answered = memory_.write<uint8_t>(request.block + kStatusAt, uint8_t(request.status));
    }
    requests_.push_back(request);
    requestCount_++;
    // The cut comes after the answer is written: with a value of 3, the third request completes
    // normally and the fourth gets NoPower.
    if (cutAfter_ != 0 && requestCount_ >= cutAfter_)
        cutPower();
}

FlashSmi::Status FlashSmi::serve(Request &request)
{
    // Begin is handled ahead of the session check because it is the one command accepted outside a
    // session.
    if (request.code == kBegin) {
        inSession_ = true;
        return Status::Done;
    }
    if (!inSession_)
        return Status::NotInSession;
    switch (request.code) {
    case kClearNv:
        return clearNv(request);
    case kErase:
        return erase(request);
    case kWrite:
        return write(request);
    case kEnd:
        inSession_ = false;
        return Status::Done;
    }
    return Status::Done;
}

FlashSmi::Status FlashSmi::erase(const Request &request)
{
    // A zero length would pass both the range and the alignment checks below.
    if (request.length == 0)
        return Status::BadLength;
    if (!insideChip(request.offset, request.length))
        return Status::OutsideFlash;
    if (request.offset % FlashChip::kBlockSize != 0 || request.length % FlashChip::kBlockSize != 0)
        return Status::NotBlockAligned;
    return chip_.erase(request.offset, request.length) ? Status::Done : Status::NoPower;
}

FlashSmi::Status FlashSmi::write(const Request &request)
{
    // Bounding the length first also limits the vector allocated below to 128 KiB.
    if (request.length == 0 || request.length > kLargestWrite)
        return Status::BadLength;
    if (!insideChip(request.offset, request.length))
        return Status::OutsideFlash;
    std::vector<uint8_t> data(request.length);
    // The data is fetched in full before programming starts, so a bad buffer address leaves the
    // flash untouched.
    if (!memory_.readBytes(request.dataBuffer, data))
        return Status::DataNotInRam;
    switch (chip_.program(request.offset, data)) {
    case FlashChip::ProgramResult::Programmed:
        return Status::Done;
    case FlashChip::ProgramResult::Mismatch:
        return Status::ProgramFailed;
    case FlashChip::ProgramResult::Unpowered:
        break;
    }
    return Status::NoPower;
}

FlashSmi::Status FlashSmi::clearNv(const Request &request)
{
    // The signature keeps a stray SMI 0x21 from wiping the firmware's settings.
    std::array<uint8_t, sizeof kClearNvSignature> text{};
    if (!memory_.readBytes(request.dataBuffer, text))
        return Status::DataNotInRam;
    // All 8 bytes are compared, including the NUL, so "ClearNV2" is refused.
    if (std::memcmp(text.data(), kClearNvSignature, sizeof kClearNvSignature) != 0)
        return Status::NoSignature;
    // The range is fixed; the request's own offset and length are ignored.
    return chip_.erase(kNvram.offset, kNvram.size) ? Status::Done : Status::NoPower;
}

void FlashSmi::cutPowerAfter(uint64_t request)
{
    cutAfter_ = request;
    // The count may already have passed the new limit: asking for 3 after 5 requests cuts the
    // power now.
    if (request != 0 && requestCount_ >= request)
        cutPower();
}

void FlashSmi::cutPower()
{
    chip_.powerCut();
    cmos_.cutPower();
    inSession_ = false;
    // Remembered for save(), which drops the profile key only after a cut; a pending one stays in
    // the profile.
    cut_ = true;
}

void FlashSmi::save(Json &profile) const
{
    if (cut_ && profile.contains(FlashChip::kSection))
        profile[FlashChip::kSection].erase(kPowerCutKey);
}

const char *FlashSmi::statusName(Status status)
{
    switch (status) {
    case Status::Done:
        return "done";
    case Status::NotInSession:
        return "not in a flash session";
    case Status::OutsideFlash:
        return "range outside the flash";
    case Status::NotBlockAligned:
        return "erase not on 4 KiB blocks";
    case Status::BadLength:
        return "write length not 1 to 0x20000";
    case Status::DataNotInRam:
        return "data buffer not in RAM";
    case Status::ProgramFailed:
        return "written data reads back different";
    case Status::NoSignature:
        return "ClearNV without its signature";
    case Status::NoPower:
        return "no power";
    }
    return "?";
}

} // namespace sim
