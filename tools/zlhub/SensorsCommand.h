// `sensors [--watch SECONDS [--rounds N]] [--log FILE [--log-format csv|jsonl]]`: the hardware
// monitor's readings, one line each with the thresholds and the display range its item gives; with
// --watch a fresh round every SECONDS until interrupted (or N rounds ran), the board's clock advancing
// by the time waited, each round stamped with its time and each reading with its lowest and highest
// so far; with --log each round appended to FILE as well (SensorLog.h).
#pragma once

#include "tools/zlhub/Command.h"
#include "tools/zlhub/SensorLog.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zlhub {

class SensorsCommand : public Command {
  public:
    // The exit code of a watch that an interrupt (Ctrl-C) ended, as a shell gives a program SIGINT
    // ended: 128 + 2.
    static constexpr int kExitInterrupted = 130;

    const char *name() const override { return "sensors"; }
    CLI::App &define(CLI::App &app) override;
    std::string check() override;
    const char *mustRunAlone() const override;
    std::string logFile() const override { return logPath_.value_or(""); }
    void plan(const PluginCatalogue &catalogue) override;
    StepOutput run(const RunContext &context) override;

  private:
    StepOutput watch(const RunContext &context);

    std::optional<double> watchSeconds_;
    std::optional<uint32_t> rounds_;
    std::optional<std::string> logPath_;
    std::optional<std::string> logFormatName_;
    SensorLog::Format logFormat_ = SensorLog::Format::Csv;
    std::unique_ptr<SensorLog> log_;
};

} // namespace zlhub
