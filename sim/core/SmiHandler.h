// A firmware service that runs in system management mode when its SMI command byte is written to
// the SMI command port. It runs to completion before the port write returns, and may change the
// registers (the processor resumes with what SMM leaves in its save state).
#pragma once

#include <cstdint>

#include "sim/core/SmiRegisters.h"

namespace sim {

class SmiHandler {
  public:
    virtual ~SmiHandler() = default;

    virtual void handleSmi(uint8_t command, SmiRegisters &registers) = 0;
};

} // namespace sim
