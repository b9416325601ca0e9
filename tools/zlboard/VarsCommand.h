// `vars`: every UEFI variable of the board with its GUID, attributes and size.
#pragma once

#include "tools/zlboard/Command.h"

namespace zlboard {

class VarsCommand : public Command {
  public:
    const char *name() const override { return "vars"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;
};

} // namespace zlboard
