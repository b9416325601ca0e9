// The regulator at SMBus address 0x10 that makes three of the processor's supplies: register 0x01
// the CPU input voltage (1.80 V), 0x02 the PLL termination voltage (1.05 V) and 0x03 the memory
// controller voltage (1.116 V). Each register holds a sign-magnitude step count from its rail's
// default: bit 7 set = below it, bits 6-0 the number of 10 mV steps; 0 = the default itself.
#pragma once

#include <array>
#include <cstdint>

#include "sim/devices/SmbusDevice.h"

namespace sim {

class RailRegulator {
  public:
    static constexpr uint8_t kAddress = 0x10;
    static constexpr const char *kComponentName = "rail-regulator";
    static constexpr int kStepMillivolts = 10;

    struct Output {
        uint8_t reg;
        const char *name;
        int defaultMillivolts;
    };
    static constexpr std::array<Output, 3> kOutputs{{
        {0x01, "CPU input", 1800},
        {0x02, "PLL termination", 1050},
        {0x03, "memory controller", 1116},
    }};

    explicit RailRegulator(const SmbusDevice &device) : device_(device) {}

    const SmbusDevice &device() const { return device_; }

    // The signed step count of a register's code.
    static int stepsOf(uint8_t code) { return (code & 0x80) != 0 ? -int(code & 0x7F) : int(code); }
    // The voltage of one of kOutputs now.
    int voltageMillivolts(const Output &output) const
    {
        return output.defaultMillivolts + stepsOf(device_.registerValue(output.reg)) * kStepMillivolts;
    }

  private:
    const SmbusDevice &device_;
};

} // namespace sim
