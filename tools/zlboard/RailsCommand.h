// `rails`: the voltages the board's regulators, pad-switched rails and memory modules' PMICs
// produce now, from their registers.
#pragma once

#include "tools/zlboard/Command.h"

namespace zlboard {

class RailsCommand : public Command {
  public:
    const char *name() const override { return "rails"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;
};

} // namespace zlboard
