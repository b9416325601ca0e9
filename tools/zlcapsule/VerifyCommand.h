// zlcapsule verify CAPSULE --key PUBLIC: whether a board holding the public key would take the
// capsule, and if not, why: a corrupted header, a bad (missing or empty) signature, a signature of
// another key, or an image changed after it was signed. Exit 0 valid, 2 not.
#pragma once

#include "tools/zlcapsule/Command.h"

namespace zlcapsule {

class VerifyCommand : public Command {
  public:
    const char *name() const override { return "verify"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;

  private:
    std::string capsule_;
    std::string key_;
};

} // namespace zlcapsule
