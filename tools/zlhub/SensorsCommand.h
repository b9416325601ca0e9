// `sensors [--watch SECONDS [--rounds N]]`: the hardware monitor's readings, one line each with the
// range its item gives; with --watch a fresh round every SECONDS until interrupted (or N rounds ran),
// the board's clock advancing by the time waited.
#pragma once

#include "tools/zlhub/Command.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zlhub {

class SensorsCommand : public Command {
  public:
    const char *name() const override { return "sensors"; }
    CLI::App &define(CLI::App &app) override;
    std::string check() override;
    const char *mustRunAlone() const override;
    StepOutput run(const RunContext &context) override;

  private:
    StepOutput watch(const RunContext &context);

    std::optional<double> watchSeconds_;
    std::optional<uint32_t> rounds_;
};

} // namespace zlhub
