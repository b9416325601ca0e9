// zlcapsule sign CAPSULE --key KEY [--output OUT]: signs an existing capsule of this board's kind
// (in place, or into OUT), replacing any signature it held.
#pragma once

#include "tools/zlcapsule/Command.h"

namespace zlcapsule {

class SignCommand : public Command {
  public:
    const char *name() const override { return "sign"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;

  private:
    std::string capsule_;
    std::string key_;
    std::string out_;
};

} // namespace zlcapsule
