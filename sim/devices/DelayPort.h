// Port 0xED, the PC's customary delay port: no device on the board decodes it, so an access is one
// bus cycle of about a microsecond (which the I/O space charges) with no other effect, and a read
// returns the floating bus. Drivers read it between polls of a chipset register, as the SMBus
// callers do between reads of host status. It is claimed so that no model takes the port by mistake
// and the access log shows these reads as reaching a known port. (The POST code latch is 0x80.)
#pragma once

#include <cstdint>

#include "sim/core/IoSpace.h"
#include "sim/core/PortDevice.h"

namespace sim {

class DelayPort : public PortDevice {
  public:
    // The board component: board.component<DelayPort>(DelayPort::kComponentName).
    static constexpr const char *kComponentName = "delay-port";
    static constexpr uint16_t kPort = 0xED;

    uint32_t read(uint16_t, unsigned width) override { return IoSpace::allOnes(width); }
    void write(uint16_t, unsigned, uint32_t) override {}
};

} // namespace sim
