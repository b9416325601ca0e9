// `replay RECORDING`: loads the plug-in on the board, makes the recording's host calls again in
// their order (each describe, and each get and set with the status record and data area the
// recording handed in), records them as --record would, and compares that with the recording:
// every host call's answer and every driver call behind it, after normalising both (times ignored,
// a polling loop's repeats collapsed). The board is never saved: a replayed set changes nothing the
// user keeps.
#pragma once

#include "tools/zlhub/Command.h"

#include <string>

namespace zlhub {

class ReplayCommand : public Command {
  public:
    // The exit code of a replay that differs from its recording.
    static constexpr int kExitDiffers = 3;

    const char *name() const override { return "replay"; }
    CLI::App &define(CLI::App &app) override;
    const char *mustRunAlone() const override { return "replay makes the recording's calls and no others"; }
    std::optional<Tool::Outcome> runSession(const Options &options) override;
    StepOutput run(const RunContext &context) override;

  private:
    std::string recording_;
};

} // namespace zlhub
