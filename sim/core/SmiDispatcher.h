// The firmware's software-SMI dispatcher: the command byte written to the SMI command port selects
// the handler. A command no handler took returns from SMM having done nothing.
#pragma once

#include <cstdint>
#include <map>

#include "sim/core/AccessLog.h"
#include "sim/core/Clock.h"
#include "sim/core/SmiHandler.h"

namespace sim {

class SmiDispatcher {
  public:
    SmiDispatcher(Clock &clock, AccessLog &log) : clock_(clock), log_(log) {}

    // BoardError when the command already has a handler.
    void attach(uint8_t command, SmiHandler &handler);
    void detach(uint8_t command) { handlers_.erase(command); }
    bool hasHandler(uint8_t command) const { return handlers_.count(command) != 0; }

    // True when a handler ran.
    bool raise(uint8_t command, SmiRegisters &registers);

  private:
    Clock &clock_;
    AccessLog &log_;
    std::map<uint8_t, SmiHandler *> handlers_;
};

} // namespace sim
