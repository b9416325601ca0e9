// zlcapsule keygen PRIVATE PUBLIC: makes a capsule signing key pair. PRIVATE is the key for sign
// and build (owner-readable only, never overwritten); PUBLIC is the JSON object a board profile
// takes as "secureFlash.publicKey".
#pragma once

#include "tools/zlcapsule/Command.h"

namespace zlcapsule {

class KeygenCommand : public Command {
  public:
    const char *name() const override { return "keygen"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;

  private:
    std::string private_;
    std::string public_;
};

} // namespace zlcapsule
