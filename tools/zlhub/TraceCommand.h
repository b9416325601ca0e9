// `trace`: the debug traces the plug-in wrote, verbatim.
#pragma once

#include "tools/zlhub/Command.h"

namespace zlhub {

class TraceCommand : public Command {
  public:
    const char *name() const override { return "trace"; }
    CLI::App &define(CLI::App &app) override;
    StepOutput run(const RunContext &context) override;
};

} // namespace zlhub
