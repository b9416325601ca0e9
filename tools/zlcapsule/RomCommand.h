// zlcapsule rom OUT [--variant NAME]: writes one of the board's firmware images, the 16 MiB ROM
// image a capsule wraps: the board's installed firmware (the simulated flash's default contents)
// or an image that differs from it as an update test needs.
#pragma once

#include "tools/zlcapsule/Command.h"

namespace zlcapsule {

class RomCommand : public Command {
  public:
    const char *name() const override { return "rom"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;

  private:
    std::string out_;
    std::string variant_ = "installed";
};

} // namespace zlcapsule
