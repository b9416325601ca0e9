// The power-management IC of a DDR5 module, at SMBus address 0x48 + the module's position (0-3), as
// the supplies its registers set:
//
//   0x1C, 0x1E, 0x1F  bits 7-2: current capability field of the module's three switching outputs
//   0x21, 0x25, 0x27  bits 7-1: VDD, VDDQ (800 mV + 5 mV a code) and VPP (1500 mV + 5 mV a code);
//                     bit 0 belongs to other controls and does not change the voltage
//   0x29              bits 5-4: VDD switching frequency (750 kHz + 250 kHz a code); a module's
//                     configuration leaves this register non-zero, which software reads as
//                     the module being present
//   0x2A              bits 5-4: VDDQ, bits 1-0: VPP switching frequency
//   0x2B              bits 7-6: SPD hub VLDO (1700 mV + 100 mV a code); bits 2-1: SPD hub VDDIO
//                     (900 mV + 100 mV a code)
//
// A position without a module has no device on the bus: its transfers are not acknowledged.
#pragma once

#include <cstdint>
#include <string>

#include "sim/devices/SmbusDevice.h"

namespace sim {

class Ddr5Pmic {
  public:
    static constexpr uint8_t kFirstAddress = 0x48;
    static constexpr unsigned kPositions = 4;
    static constexpr uint8_t kPresence = 0x29;

    // The component of the module at `position`: "pmic-0x48" ... "pmic-0x4B".
    static std::string componentName(unsigned position)
    {
        return std::string("pmic-0x4") + "89AB"[position & 3];
    }
    static bool isPmicAddress(uint8_t address)
    {
        return address >= kFirstAddress && address < kFirstAddress + kPositions;
    }

    explicit Ddr5Pmic(const SmbusDevice &device) : device_(device) {}

    const SmbusDevice &device() const { return device_; }
    unsigned position() const { return device_.address() - kFirstAddress; }
    bool reportsPresent() const { return reg(kPresence) != 0; }

    int vddMillivolts() const { return 800 + 5 * ((reg(0x21) >> 1) & 0x7F); }
    int vddqMillivolts() const { return 800 + 5 * ((reg(0x25) >> 1) & 0x7F); }
    int vppMillivolts() const { return 1500 + 5 * ((reg(0x27) >> 1) & 0x7F); }
    int vldoMillivolts() const { return 1700 + 100 * ((reg(0x2B) >> 6) & 3); }
    int vddioMillivolts() const { return 900 + 100 * ((reg(0x2B) >> 1) & 3); }
    int vddKilohertz() const { return 750 + 250 * ((reg(0x29) >> 4) & 3); }
    int vddqKilohertz() const { return 750 + 250 * ((reg(0x2A) >> 4) & 3); }
    int vppKilohertz() const { return 750 + 250 * (reg(0x2A) & 3); }
    // The current capability field of register 0x1C, 0x1E or 0x1F.
    unsigned currentCapability(uint8_t reg) const { return (this->reg(reg) >> 2) & 0x3F; }

  private:
    uint8_t reg(uint8_t number) const { return device_.registerValue(number); }

    const SmbusDevice &device_;
};

} // namespace sim
