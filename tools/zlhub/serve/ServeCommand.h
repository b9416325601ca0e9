// `serve [--listen ADDRESS:PORT] [--interval SECONDS] [--history DURATION] [--allow-writes]
// [--token-file FILE]`: the board as a local HTTP service until SIGINT or SIGTERM (Service.h,
// docs/service.md). The run's only command; Linux only.
#pragma once

#include "tools/zlhub/Command.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zlhub {

class ServeCommand : public Command {
  public:
    const char *name() const override { return "serve"; }
    CLI::App &define(CLI::App &app) override;
    std::string check() override;
    const char *mustRunAlone() const override { return "serve runs until interrupted"; }
    std::optional<Tool::Outcome> runSession(const Options &options) override;
    StepOutput run(const RunContext &) override { return {}; }
#if defined(_WIN32)
    std::optional<Tool::Outcome> runWithoutBoard() override;
#endif

    // "24h", "90m", "600s", "2d" or a plain number of seconds; null when malformed.
    static std::optional<double> parseDuration(const std::string &text);

  private:
    std::string listenText_ = "127.0.0.1:8730";
    double interval_ = 1;
    std::string historyText_ = "24h";
    bool allowWrites_ = false;
    std::optional<std::string> tokenFile_;
    std::optional<double> virtualStart_;
    std::optional<uint64_t> rounds_;

    std::string address_;
    int port_ = 0;
    double history_ = 0;
};

} // namespace zlhub
