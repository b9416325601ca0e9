// A device on the I/O port bus. It is handed every access to the ports it claimed, with the access
// width (1, 2 or 4 bytes) and the first port; a wide access that runs past the device's last port is
// the device's to split or ignore, as on the real bus.
#pragma once

#include <cstdint>

#include "sim/core/SmiRegisters.h"

namespace sim {

class PortDevice {
  public:
    // What a read of a port, or of a register, that nothing drives returns: the bus floats high.
    static constexpr uint8_t kFloatingBus = 0xFF;

    virtual ~PortDevice() = default;

    virtual uint32_t read(uint16_t port, unsigned width) = 0;
    virtual void write(uint16_t port, unsigned width, uint32_t value) = 0;

    // A write made while the processor's general registers hold `registers` (SetPortValReg). Only
    // the SMI command port cares; every other device sees a plain write.
    virtual void writeWithRegisters(uint16_t port, unsigned width, uint32_t value, SmiRegisters &registers)
    {
        (void)registers;
        write(port, width, value);
    }
};

} // namespace sim
