// The chipset's SMI command port (APM_CNT, 0xB2 on Intel PCHs): a byte written there raises a
// software SMI with that command; reading it returns the last command written.
#pragma once

#include "sim/core/PortDevice.h"
#include "sim/core/SmiDispatcher.h"

namespace sim {

class SmiCommandPort : public PortDevice {
  public:
    // The board component: board.component<SmiCommandPort>(SmiCommandPort::kComponentName).
    static constexpr const char *kComponentName = "smi-command-port";
    static constexpr uint16_t kDefaultPort = 0xB2;

    explicit SmiCommandPort(SmiDispatcher &dispatcher) : dispatcher_(dispatcher) {}

    uint32_t read(uint16_t port, unsigned width) override;
    void write(uint16_t port, unsigned width, uint32_t value) override;
    void writeWithRegisters(uint16_t port, unsigned width, uint32_t value, SmiRegisters &registers) override;

  private:
    SmiDispatcher &dispatcher_;
    uint8_t lastCommand_ = 0;
};

} // namespace sim
