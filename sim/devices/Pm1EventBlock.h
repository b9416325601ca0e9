// The PM1a event block of the chipset's ACPI I/O space (PMBASE, 0x1800 on this board): the 16-bit PM1
// status register at PM1a and the 16-bit PM1 enable register at PM1a+2, and the one-byte chipset
// register at PM1a+0x30 whose bit 7 is the release bit through which the operating system tells the
// firmware that it released a global lock the firmware waits for.
//
// PM1 status bits are write-one-to-clear (ACPI, "PM1 Event Grouping"); only hardware and the firmware
// set them. GBL_STS (bit 5) is set when the firmware releases a global lock the operating system
// waits for; GBL_EN (bit 5 of the enable register, bit 21 of a 32-bit read at PM1a) lets that raise
// an SCI. Bytes, words and double words all work: a wide access walks the registers a byte at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/Clock.h"
#include "sim/core/PortDevice.h"
#include "sim/core/ProfileNode.h"

namespace sim {

class Pm1EventBlock : public PortDevice {
  public:
    // The board component: board.component<Pm1EventBlock>(Pm1EventBlock::kComponentName).
    static constexpr const char *kComponentName = "pm1";
    static constexpr uint16_t kDefaultBase = 0x1800;
    static constexpr uint16_t kEventBlockLength = 4; // PM1_EVT_LEN: status word, then enable word
    static constexpr uint16_t kStatusOffset = 0;
    static constexpr uint16_t kEnableOffset = 2;
    static constexpr uint16_t kReleaseOffset = 0x30;

    static constexpr uint16_t kGlobalStatus = 0x0020; // GBL_STS in PM1 status
    static constexpr uint16_t kGlobalEnable = 0x0020; // GBL_EN in PM1 enable
    static constexpr uint8_t kReleaseBit = 0x80;      // in the register at PM1a+0x30

    static constexpr uint16_t kDefaultStatus = 0;
    static constexpr uint16_t kDefaultEnable = kGlobalEnable;

    struct ReleaseRegisterAccess {
        uint64_t time; // microseconds
        bool write;
        uint8_t value; // read or written
    };

    // Told of every byte written to the block, after it took effect: the offset from PM1a
    // (0-3 or 0x30) and the byte.
    using ByteWriteObserver = std::function<void(uint16_t offset, uint8_t value)>;

    // The "acpi.pm1" section: {"eventBlock": port, "status": reset value, "enable": reset value}.
    Pm1EventBlock(const ProfileNode &section, Clock &clock);

    uint16_t base() const { return base_; }

    uint32_t read(uint16_t port, unsigned width) override;
    void write(uint16_t port, unsigned width, uint32_t value) override;

    uint16_t status() const { return status_; }
    uint16_t enable() const { return enable_; }
    void setEnable(uint16_t value) { enable_ = value; }
    // What hardware and firmware do: status bits are set only this way.
    void raiseStatus(uint16_t bits) { status_ |= bits; }
    // The bits of the release register other than the release bit, as last written.
    uint8_t releaseRegister() const { return releaseRegister_; }

    const std::vector<ReleaseRegisterAccess> &releaseRegisterAccesses() const { return releaseAccesses_; }
    void setByteWriteObserver(ByteWriteObserver observer) { observer_ = std::move(observer); }

  private:
    uint8_t readByte(uint16_t offset);
    void writeByte(uint16_t offset, uint8_t value);

    Clock &clock_;
    uint16_t base_;
    uint16_t status_;
    uint16_t enable_;
    uint8_t releaseRegister_ = 0;
    std::vector<ReleaseRegisterAccess> releaseAccesses_;
    ByteWriteObserver observer_;
};

} // namespace sim
