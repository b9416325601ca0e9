// `list`: every registered item with what its get answers now.
#pragma once

#include "tools/zlhub/Command.h"

namespace zlhub {

class ListCommand : public Command {
  public:
    const char *name() const override { return "list"; }
    CLI::App &define(CLI::App &app) override;
    StepOutput run(const RunContext &context) override;

  private:
    bool wide_ = false;
};

} // namespace zlhub
