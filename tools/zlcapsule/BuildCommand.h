// zlcapsule build ROM OUT --key KEY: wraps a 16 MiB ROM image into a signed capsule.
#pragma once

#include "tools/zlcapsule/Command.h"

namespace zlcapsule {

class BuildCommand : public Command {
  public:
    const char *name() const override { return "build"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;

  private:
    std::string rom_;
    std::string out_;
    std::string key_;
};

} // namespace zlcapsule
