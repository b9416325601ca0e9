// The RTC's battery-backed CMOS RAM behind ports 0x70 (index) and 0x71 (data). Bit 7 of a byte
// written to 0x70 is the NMI mask, not part of the index, so the 128 bytes are reached with indexes
// 0-0x7F whatever the mask. The bytes are non-volatile: they come from the profile's "cmos" section
// and go back there when the board saves its profile.
//
// A power cut (cutPower()) freezes the bytes as they are: nothing the processor writes afterwards
// reaches them, so that a board booted from the saved profile sees what the cut left.
#pragma once

#include <array>
#include <cstdint>

#include "sim/core/Persistent.h"
#include "sim/core/PortDevice.h"
#include "sim/core/ProfileNode.h"

namespace sim {

class Cmos : public PortDevice, public Persistent {
  public:
    // The board component: board.component<Cmos>(Cmos::kComponentName).
    static constexpr const char *kComponentName = "cmos";
    static constexpr uint16_t kIndexPort = 0x70;
    static constexpr uint16_t kDataPort = 0x71;
    static constexpr uint8_t kNmiMask = 0x80;
    static constexpr uint8_t kIndexMask = 0x7F;
    static constexpr std::size_t kSize = 128;
    static constexpr std::size_t kBytesPerRow = 16;

    Cmos() = default;
    // The "cmos" section: {"ram": [eight strings of sixteen hex bytes, "00 1F ..."]}, absent = zeros.
    explicit Cmos(const ProfileNode &section);

    uint32_t read(uint16_t port, unsigned width) override;
    void write(uint16_t port, unsigned width, uint32_t value) override;

    uint8_t byte(uint8_t index) const { return ram_[index & kIndexMask]; }
    void setByte(uint8_t index, uint8_t value) { ram_[index & kIndexMask] = value; }
    uint8_t index() const { return index_; }
    bool nmiMasked() const { return nmiMasked_; }

    void cutPower() { powered_ = false; }
    bool powered() const { return powered_; }

    void save(Json &profile) const override;

  private:
    uint8_t readByte(uint16_t port);
    void writeByte(uint16_t port, uint8_t value);

    std::array<uint8_t, kSize> ram_{};
    uint8_t index_ = 0;
    bool nmiMasked_ = false;
    bool powered_ = true;
};

} // namespace sim
