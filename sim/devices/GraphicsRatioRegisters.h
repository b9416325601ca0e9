// The page of the host bridge's memory-mapped registers that holds the integrated graphics' ratio
// registers (0xFEDC5000 on this board; software maps the whole page for each access):
//   0x994  ratio limit: the highest graphics ratio the system agent may grant, written by software;
//          0xFF means no limit was set. The 32-bit register holds it in its low byte.
//   0x998  ratio capability: the highest graphics ratio the part is fused for, in the low byte of the
//          32-bit register; read-only.
// Ratios are in units of 50 MHz. The rest of the page reads 0 and ignores writes; the read-only
// bytes are put back when a store could have changed them (MmioDevice::settle).
//
// The limit software set goes back into the section's "limit" when the board saves its profile, as
// the board keeps running between two tools' runs (the limit holds until the processor is reset).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/core/MmioDevice.h"
#include "sim/core/Persistent.h"
#include "sim/core/ProfileNode.h"

namespace sim {

class GraphicsRatioRegisters : public MmioDevice, public Persistent {
  public:
    static constexpr const char *kSection = "graphicsRatio";
    // The board component: board.component<GraphicsRatioRegisters>(GraphicsRatioRegisters::kComponentName).
    static constexpr const char *kComponentName = "graphics-ratio";

    static constexpr uint64_t kDefaultPage = 0xFEDC5000;
    static constexpr uint64_t kPageLength = 0x1000;
    static constexpr uint64_t kLimitOffset = 0x994;
    static constexpr uint64_t kCapabilityOffset = 0x998;
    static constexpr uint8_t kNoLimit = 0xFF;
    static constexpr uint8_t kDefaultMaxRatio = 33; // 1650 MHz

    // The "graphicsRatio" section: {"page": address, "limit": reset limit byte, "maxRatio": fused ratio}.
    explicit GraphicsRatioRegisters(const ProfileNode &section);

    uint64_t page() const { return page_; }
    uint8_t limit() const { return bytes_[kLimitOffset]; }
    uint8_t maxRatio() const { return bytes_[kCapabilityOffset]; }

    std::span<uint8_t> bytes() override { return bytes_; }
    void settle(uint64_t offset, uint64_t length) override;

    void save(Json &profile) const override;

  private:
    uint64_t page_;
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> fixed_; // what every byte but the limit register reads
};

} // namespace sim
