// `cmos [--index N]`: the board's 128 bytes of CMOS RAM as a hex dump, or one byte of it.
#pragma once

#include "tools/zlboard/Command.h"

namespace zlboard {

class CmosCommand : public Command {
  public:
    const char *name() const override { return "cmos"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;

  private:
    std::optional<std::string> index_;
};

} // namespace zlboard
