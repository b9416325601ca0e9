// `import RECORDING -o PROFILE [--base PROFILE] [--scrub] [--scrub-variable NAME]...`: makes a board
// profile, an overlay of the base, from what a recording of the driver calls read of a board, and reports how
// much of what was read the new board answers as recorded.
#pragma once

#include "tools/zlboard/Command.h"

namespace zlboard {

class ImportCommand : public Command {
  public:
    const char *name() const override { return "import"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;

  private:
    std::string recording_;
    std::string output_;
    std::optional<std::string> base_;
    bool scrub_ = false;
    std::vector<std::string> scrubVariables_;
};

} // namespace zlboard
