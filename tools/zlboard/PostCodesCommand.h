// `post-codes [--port 0x80|0xE0]`: the codes the board's progress-code ports logged, oldest first,
// as the board profile keeps them between runs.
#pragma once

#include "tools/zlboard/Command.h"

namespace zlboard {

class PostCodesCommand : public Command {
  public:
    const char *name() const override { return "post-codes"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;

  private:
    std::optional<std::string> port_;
};

} // namespace zlboard
