#include "sim/devices/SmiCommandPort.h"

namespace sim {

uint32_t SmiCommandPort::read(uint16_t, unsigned)
{
    return lastCommand_;
}

void SmiCommandPort::write(uint16_t port, unsigned width, uint32_t value)
{
    SmiRegisters cleared;
    writeWithRegisters(port, width, value, cleared);
}

void SmiCommandPort::writeWithRegisters(uint16_t, unsigned, uint32_t value, SmiRegisters &registers)
{
    // Only the low byte reaches APM_CNT; a wider write would go on to the APM status port.
    lastCommand_ = uint8_t(value);
    dispatcher_.raise(lastCommand_, registers);
}

} // namespace sim
