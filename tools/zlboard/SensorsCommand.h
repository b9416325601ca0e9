// `sensors`: the readings the board model gives the Super I/O's monitor: temperatures in °C (or a
// sensor's fault code), fan speeds in RPM with the curve a fan follows, rails in mV with the
// register each reads as and the millivolts that register stands for.
#pragma once

#include "tools/zlboard/Command.h"

namespace zlboard {

class SensorsCommand : public Command {
  public:
    const char *name() const override { return "sensors"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;
};

} // namespace zlboard
