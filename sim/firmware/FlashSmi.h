// The BIOS's flash service: the software SMIs 0x20 to 0x24 through which a flash tool has the
// firmware erase and program the BIOS flash (FlashChip) on its behalf. The tool raises the SMI with
// the 32-bit physical address of a 17-byte request block in EBX (register value 1):
//   0 data buffer address (32 bits)   4 request flags   8 flash offset   12 length   16 status byte
// and the handler has answered in the status byte by the time the port write returns (0 = done).
//
//   0x20 begin     opens a flash session (a second begin keeps it open); the block's other fields
//                  are not read
//   0x21 ClearNV   erases the NVRAM region (0x500000, 0x30000 bytes), when the data buffer starts
//                  with the text "ClearNV" and its NUL
//   0x22 erase     erases the 4 KiB blocks [offset, offset + length): both must be multiples of 4 KiB
//   0x23 write     programs `length` bytes (1 to 0x20000) from the data buffer at `offset`, then reads
//                  them back: a block that did not take the data answers ProgramFailed
//   0x24 end       closes the session
// ClearNV, erase, write and end outside a session are refused, as are ranges that do not lie wholly
// inside the 16 MiB chip and a data buffer that is not in RAM. A refused request changes nothing.
// The request flags are recorded and otherwise not used.
//
// Reliability tests cut the board's power after a chosen request (cutPowerAfter(), or the profile's
// "flash": {"powerCutAfterRequests": K}): once the K-th flash request since boot has been served,
// the flash chip and the CMOS freeze, and every later request changes nothing and answers NoPower.
// The key goes out of the saved profile once the cut has happened: the next boot has its power.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/Persistent.h"
#include "sim/core/PhysicalMemory.h"
#include "sim/core/ProfileNode.h"
#include "sim/core/SmiHandler.h"
#include "sim/devices/Cmos.h"
#include "sim/devices/FlashChip.h"

namespace sim {

class FlashSmi : public SmiHandler, public Persistent {
  public:
    // The board component: board.component<FlashSmi>(FlashSmi::kComponentName).
    static constexpr const char *kComponentName = "flash-smi";
    static constexpr uint8_t kBegin = 0x20;
    static constexpr uint8_t kClearNv = 0x21;
    static constexpr uint8_t kErase = 0x22;
    static constexpr uint8_t kWrite = 0x23;
    static constexpr uint8_t kEnd = 0x24;
    static constexpr uint8_t kCommands[] = {kBegin, kClearNv, kErase, kWrite, kEnd};

    static constexpr std::size_t kDataBufferAt = 0;
    static constexpr std::size_t kFlagsAt = 4;
    static constexpr std::size_t kOffsetAt = 8;
    static constexpr std::size_t kLengthAt = 12;
    static constexpr std::size_t kStatusAt = 16;
    static constexpr std::size_t kBlockSize = 17;
    static constexpr uint32_t kLargestWrite = 0x20000;
    static constexpr char kClearNvSignature[8] = "ClearNV";
    static constexpr const char *kPowerCutKey = "powerCutAfterRequests";

    // The status byte the handler leaves; anything but Done means the flash was not changed as asked.
    enum class Status : uint8_t {
        Done = 0x00,
        NotInSession = 0x01,
        OutsideFlash = 0x02,    // the range does not lie wholly inside the chip
        NotBlockAligned = 0x03, // an erase offset or length that is not a multiple of 4 KiB
        BadLength = 0x04,       // an erase or write of 0 bytes, a write longer than the data buffer
        DataNotInRam = 0x05,    // the data buffer named in the block is not in RAM
        ProgramFailed = 0x06,   // the written bytes read back different
        NoSignature = 0x07,     // ClearNV without "ClearNV" in the data buffer
        NoPower = 0xFF,         // the power was cut: nothing happened
    };

    struct Request {
        uint8_t code = 0;
        uint32_t block = 0; // the request block's address, from EBX
        uint32_t dataBuffer = 0;
        uint32_t flags = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
        Status status = Status::Done;
        bool answered = false; // false when the block is not in RAM: nothing was read or answered
    };

    // `cmos` is frozen with the flash at a power cut; the section is the profile's "flash".
    FlashSmi(PhysicalMemory &memory, FlashChip &chip, Cmos &cmos, const ProfileNode &section);

    void handleSmi(uint8_t command, SmiRegisters &registers) override;

    const std::vector<Request> &requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    // Flash requests served since boot (clearRequests() does not reset it).
    uint64_t requestCount() const { return requestCount_; }
    bool inSession() const { return inSession_; }

    // The power goes off right after the board's `request`-th flash request since boot; at once when
    // that many have been served already. 0 cancels a cut that has not happened.
    void cutPowerAfter(uint64_t request);
    void cutPower();
    bool powered() const { return chip_.powered(); }

    void save(Json &profile) const override;

    static const char *statusName(Status status);

  private:
    Status serve(Request &request);
    Status erase(const Request &request);
    Status write(const Request &request);
    Status clearNv(const Request &request);

    PhysicalMemory &memory_;
    FlashChip &chip_;
    Cmos &cmos_;
    std::vector<Request> requests_;
    uint64_t requestCount_ = 0;
    uint64_t cutAfter_ = 0;
    bool cut_ = false;
    bool inSession_ = false;
};

} // namespace sim
