// The PCH's SMBus host controller: 32 I/O ports at the base its PCI function (bus 0, device 31,
// function 4) publishes in register 0x20, and the devices on its bus. Registers, as offsets from the
// base:
//
//   0x00 host status     bit 0 host busy (read-only), 1 completed, 2 device error, 3 bus collision,
//                        4 failed, 5 SMBALERT, 6 in use, 7 byte done; bits 1-7 write-one-to-clear
//   0x02 host control    bits 4-2 protocol, bit 6 start (reads 0); the rest is stored
//   0x03 host command    the command byte (the device register)
//   0x04 transmit slave address   7-bit address in bits 7-1, bit 0 set for a read
//   0x05 host data 0     the byte written, or read once a read completes
//   0x0D auxiliary control        stored
//
// Every other port of the 32 keeps the byte last written (0 at reset) and does nothing.
//
// In use is the semaphore that the firmware and the drivers that share the controller claim it by:
// a read of host status that finds the flag clear returns it clear and sets it, so exactly one reader
// sees it free; it stays set until someone writes 0x40 to host status. The controller itself does
// not enforce it. Another agent (the firmware, another driver) may hold it: from power-on for the
// profile's "busyMs", or when a test calls holdInUse(); the hold ends when its time runs out, or
// early when the flag is written clear (a driver that gave up waiting and took the controller over).
//
// Writing host control with start set and the byte-data protocol (0x48) latches the command, the
// slave address and, for a write, host data 0, and sets host busy. The transfer ends on the board
// clock a few microseconds later: host busy clears and completed is set, or device error when no
// device answers at the address (or it does not acknowledge), bus collision or failed as the device's
// failure says. A read puts the register's byte into host data 0 only when it succeeds. Completed and
// the error bits stay set until written one, so a driver that does not clear them before starting
// sees the previous transfer's bits at once. Only the byte-data protocol is carried: any other
// protocol fails the transfer. Byte done belongs to block transfers and is never set.
//
// Departures from how drivers are meant to use the controller are recorded as violations (a start
// while the flag is not in use, a start while a transfer runs, which the controller ignores, a
// protocol it does not carry), so that tests can assert that a library followed the protocol.
//
// Profile keys:
//   "pci.smbus.ioBase"   the controller's I/O base, 32-byte aligned; default 0xEFA0. The PCI
//                        function's register 0x20 publishes it; both read it through
//                        PciConfigSpace::smbusIoBaseFromProfile.
//   "pci.smbus.present"  false hides the PCI function (it reads all ones); the controller still
//                        answers at its I/O base. Default true.
//   "smbus": {
//     "busyMs": N | "forever"      another agent holds in use from power-on for N ms or for ever;
//                                  absent or 0: the controller starts free
//     "transferMicroseconds": N    how long a byte-data transfer takes on the bus; default 5
//     "devices": [ ... ]           the devices on the bus, one entry each (SmbusDevice.h)
//   }
// The devices' registers go back into their entries when the board saves its profile: the
// regulators' settings last while the board keeps power, as an MSR's do.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/Clock.h"
#include "sim/core/Persistent.h"
#include "sim/core/PortDevice.h"
#include "sim/core/ProfileNode.h"
#include "sim/devices/SmbusDevice.h"

namespace sim {

class SmbusHost : public PortDevice, public Persistent {
  public:
    // The board component: board.component<SmbusHost>(SmbusHost::kComponentName).
    static constexpr const char *kComponentName = "smbus-host";
    static constexpr uint16_t kIoLength = 32;

    static constexpr uint16_t kHostStatus = 0x00;
    static constexpr uint16_t kHostControl = 0x02;
    static constexpr uint16_t kHostCommand = 0x03;
    static constexpr uint16_t kTransmitSlaveAddress = 0x04;
    static constexpr uint16_t kHostData0 = 0x05;
    static constexpr uint16_t kAuxiliaryControl = 0x0D;

    static constexpr uint8_t kHostBusy = 0x01;
    static constexpr uint8_t kCompleted = 0x02;
    static constexpr uint8_t kDeviceError = 0x04;
    static constexpr uint8_t kBusCollision = 0x08;
    static constexpr uint8_t kFailed = 0x10;
    static constexpr uint8_t kInUse = 0x40;
    static constexpr uint8_t kByteDone = 0x80;
    static constexpr uint8_t kWriteOneToClear = 0xFE; // all but host busy

    static constexpr uint8_t kStart = 0x40;
    static constexpr uint8_t kProtocolMask = 0x1C;
    static constexpr uint8_t kProtocolByteData = 0x08;
    static constexpr uint8_t kReadBit = 0x01; // of the transmit slave address

    static constexpr uint64_t kDefaultTransferMicroseconds = 5;

    // How long another agent keeps the in-use flag, in milliseconds; no value: for ever.
    using Hold = std::optional<uint32_t>;
    static constexpr Hold kForever = std::nullopt;

    // A transfer as it went over the bus: what was addressed and how it ended (kCompleted or one of
    // the error bits). For a failed read, data is 0.
    struct Transaction {
        SmbusDevice::Transfer transfer;
        uint8_t outcome;
    };

    // The "smbus" section (absent: an empty object) and the base the PCI function publishes.
    SmbusHost(const ProfileNode &section, uint16_t ioBase, Clock &clock);
    ~SmbusHost() override;
    SmbusHost(const SmbusHost &) = delete;
    SmbusHost &operator=(const SmbusHost &) = delete;

    // The name the board builder gives the device at `address` among the board's components.
    static std::string deviceComponentName(uint8_t address);

    uint16_t ioBase() const { return ioBase_; }

    // Puts a device on the bus; BoardError when another one answers at its address already.
    void attach(SmbusDevice &device);
    SmbusDevice *device(uint8_t address) const;

    uint32_t read(uint16_t port, unsigned width) override;
    void write(uint16_t port, unsigned width, uint32_t value) override;

    // Host status as it stands, without the claim a bus read makes.
    uint8_t status() const { return status_; }
    uint8_t hostData0() const { return registers_[kHostData0]; }
    uint8_t auxiliaryControl() const { return registers_[kAuxiliaryControl]; }
    bool inUse() const { return (status_ & kInUse) != 0; }
    bool busy() const { return (status_ & kHostBusy) != 0; }

    // Another agent claims the in-use flag now; BoardError when it is set already.
    void holdInUse(Hold hold);
    // That agent's hold ends now: it writes the flag clear, as at the end of its time.
    void endHold();
    bool heldByOtherAgent() const { return otherAgentHolds_; }

    const std::vector<Transaction> &transactions() const { return transactions_; }
    void clearTransactions() { transactions_.clear(); }
    const std::vector<std::string> &violations() const { return violations_; }
    void clearViolations() { violations_.clear(); }

    void save(Json &profile) const override;

  private:
    uint8_t readByte(uint16_t offset);
    void writeByte(uint16_t offset, uint8_t value);
    void start();
    void finish(SmbusDevice::Transfer transfer, uint8_t protocol);
    void violation(const std::string &note);

    uint16_t ioBase_;
    Clock &clock_;
    uint64_t transferMicroseconds_ = kDefaultTransferMicroseconds;
    std::array<uint8_t, kIoLength> registers_{};
    uint8_t status_ = 0;
    std::map<uint8_t, SmbusDevice *> devices_;
    bool otherAgentHolds_ = false;
    std::optional<Clock::TimerId> holdTimer_;
    std::optional<Clock::TimerId> transferTimer_;
    std::vector<Transaction> transactions_;
    std::vector<std::string> violations_;
};

} // namespace sim
