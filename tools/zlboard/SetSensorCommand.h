// `set-sensor NAME VALUE`: sets one reading of the board model and saves the profile. NAME is the
// reading's key under "superIo" (`temperatures.cpu`, `fans.aioPump`, `voltages.12v`) or the last
// part alone where one reading has it (`cpu` is a temperature and a fan: a VALUE with its unit
// tells them apart). VALUE is in the reading's unit: `45C` (whole degrees; `45°C` too) or
// `fault:0xC1` to `fault:0xC7`, `1200rpm` (a fixed speed: the fan's curve is dropped), `1.25V` or
// `1250mV`; a plain number is °C, RPM or mV.
#pragma once

#include "tools/zlboard/Command.h"

namespace zlboard {

class SetSensorCommand : public Command {
  public:
    const char *name() const override { return "set-sensor"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;

  private:
    std::string sensor_;
    std::string value_;
};

} // namespace zlboard
