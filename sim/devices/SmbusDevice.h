// A device on the PCH's SMBus: a voltage regulator or a memory module's power-management chip, seen
// as what the board's SMBus traffic reaches, 256 byte registers at a 7-bit address that the
// read-byte-data and write-byte-data protocols read and write by command byte. Registers start at 0
// unless the profile gives them a value.
//
// A device can be made to fail every transfer the way a real one does: not acknowledge its address
// (a chip held in reset or not powered), lose arbitration to another master driving the bus (bus
// collision), or have the transfer fail part-way. The host controller reports each with its own
// status bit; a failed transfer reaches no register.
//
// Profile entry, one element of "smbus.devices":
//   {"address": "0x20",              7-bit address, 0x00-0x7F (required)
//    "name": "core regulator",       label for messages (optional)
//    "registers": {"0x30": "0x12"},  register -> reset value, the rest 0 (optional)
//    "fail": "nak" | "busCollision" | "failed"}   (optional; absent: every transfer succeeds)
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/core/BoundedLog.h"
#include "sim/core/Json.h"
#include "sim/core/ProfileNode.h"

namespace sim {

class SmbusDevice {
  public:
    static constexpr std::size_t kRegisterCount = 256;
    static constexpr uint8_t kLastAddress = 0x7F;

    enum class Direction { Read, Write };

    // How the device takes part in a transfer addressed to it.
    enum class Failure {
        None,         // acknowledges and transfers
        Nak,          // does not acknowledge its address
        BusCollision, // another master wins arbitration
        Failed,       // the transfer breaks off
    };

    // One completed byte-data transfer.
    struct Transfer {
        uint64_t time; // microseconds, when the transfer ended on the bus
        uint8_t address;
        uint8_t command;
        Direction direction;
        uint8_t data; // the byte read from or written to register `command`
    };

    SmbusDevice(uint8_t address, std::string name);
    // One element of "smbus.devices" (above).
    explicit SmbusDevice(const ProfileNode &entry);

    // The "address" of a profile entry, checked, for callers that need it before the device exists.
    static uint8_t addressFromProfile(const ProfileNode &entry);

    uint8_t address() const { return address_; }
    const std::string &name() const { return name_; }

    // The register file as a test or another model sees it: no transfer is logged.
    uint8_t registerValue(uint8_t reg) const { return registers_[reg]; }
    void setRegister(uint8_t reg, uint8_t value) { registers_[reg] = value; }
    const std::array<uint8_t, kRegisterCount> &registers() const { return registers_; }

    Failure failure() const { return failure_; }
    void setFailure(Failure failure) { failure_ = failure; }
    // A passing fault, as another master's collision on one transfer: of the transfers addressed to
    // the device from now on, the one after `before` others fails as `failure` says; the others
    // go as failure() says.
    void failOneTransfer(Failure failure, unsigned before)
    {
        passingFailure_ = failure;
        transfersBeforeFailure_ = before;
        passingFailurePending_ = true;
    }
    // How the transfer under way ends, called by the host controller once per transfer addressed
    // to the device.
    Failure takeTransferFailure()
    {
        if (!passingFailurePending_)
            return failure_;
        if (transfersBeforeFailure_ > 0) {
            transfersBeforeFailure_--;
            return failure_;
        }
        passingFailurePending_ = false;
        return passingFailure_;
    }

    // What a register keeps of a byte written over the bus, for a device whose registers are not all
    // plain storage (a read-only bit, say): given the register, its current value and the byte
    // written, the value it takes. Without one every register stores what is written.
    using WriteFilter = std::function<uint8_t(uint8_t reg, uint8_t current, uint8_t written)>;
    void setWriteFilter(WriteFilter filter) { writeFilter_ = std::move(filter); }
    // Called after a byte written over the bus has been stored, for a model whose state follows its
    // registers (a regulator's output).
    using WriteObserver = std::function<void(uint8_t reg)>;
    void setWriteObserver(WriteObserver observer) { writeObserver_ = std::move(observer); }

    // The bus side, called by the host controller for a transfer that succeeds.
    uint8_t readByteData(uint8_t command, uint64_t time);
    void writeByteData(uint8_t command, uint8_t data, uint64_t time);

    const BoundedLog<Transfer> &transfers() const { return transfers_.whole("the SMBus device's transfers"); }
    void clearTransfers() { transfers_.clear(); }

    // The non-zero registers in the profile's form, {"0x1D": "0x40", ...}, in register order.
    Json registersToProfile() const;

  private:
    uint8_t address_;
    std::string name_;
    std::array<uint8_t, kRegisterCount> registers_{};
    Failure failure_ = Failure::None;
    Failure passingFailure_ = Failure::None;
    unsigned transfersBeforeFailure_ = 0;
    bool passingFailurePending_ = false;
    WriteFilter writeFilter_;
    WriteObserver writeObserver_;
    BoundedLog<Transfer> transfers_;
};

} // namespace sim
