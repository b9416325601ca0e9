// Four small rails that a PCH pad each switches between two voltages: a pad configured as an output
// driving high selects its rail's higher voltage (100 mV above the lower one), any other
// configuration (released: an input, or both buffers off) the lower one.
#pragma once

#include <array>
#include <cstdint>

#include "sim/devices/PchGpio.h"

namespace sim {

class PadRails {
  public:
    static constexpr const char *kComponentName = "pad-rails";

    struct Rail {
        uint32_t pad;
        const char *name;
        int lowerMillivolts;
        int higherMillivolts;
    };
    static constexpr std::array<Rail, 4> kRails{{
        {0x08000014, "CPU 1.8V small rail", 1800, 1900},
        {0x08000013, "PCH core", 820, 920},
        {0x08000015, "PCH 1.05V primary", 1050, 1150},
        {0x08110015, "PCH 1.8V primary", 1800, 1900},
    }};

    explicit PadRails(const PchGpio &gpio) : gpio_(gpio) {}

    bool higher(const Rail &rail) const
    {
        return gpio_.outputEnabled(rail.pad) && gpio_.outputLevel(rail.pad);
    }
    int voltageMillivolts(const Rail &rail) const
    {
        return higher(rail) ? rail.higherMillivolts : rail.lowerMillivolts;
    }

  private:
    const PchGpio &gpio_;
};

} // namespace sim
