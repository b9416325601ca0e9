// `resets`: how many times the board was reset (by the Super I/O's watchdog) since its profile was
// first written, and the watchdog as it stands: running or stopped, its count, its unit and the
// time gone of the running unit. A board without the Super I/O chip shows the count alone.
#pragma once

#include "tools/zlboard/Command.h"

namespace zlboard {

class ResetsCommand : public Command {
  public:
    const char *name() const override { return "resets"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;
};

} // namespace zlboard
