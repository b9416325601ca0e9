// `var NAME [--guid G] [--offset N --size N]`: a variable's whole data as a hex dump, or one field of
// it with its little-endian value.
#pragma once

#include "tools/zlboard/Command.h"

namespace zlboard {

class VarCommand : public Command {
  public:
    const char *name() const override { return "var"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;

  private:
    std::string variable_;
    std::optional<std::string> guid_;
    std::optional<std::string> offset_;
    std::optional<std::string> size_;
};

} // namespace zlboard
