// `hold-mutex isa|smbus MILLISECONDS`: holds a bus mutex as another hardware tool would, so that the
// plug-in waits for it (MutexHold tells how, on each system). Its report is written once the run
// ended, with how long the commands after it ran.
#pragma once

#include "tools/zlhub/Command.h"
#include "tools/zlhub/MutexHold.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zlhub {

class HoldMutexCommand : public Command {
  public:
    const char *name() const override { return "hold-mutex"; }
    CLI::App &define(CLI::App &app) override;
    std::string check() override;
    StepOutput run(const RunContext &context) override;
    void runEnded() override;
    std::optional<std::string> finalText(const Report &report) override;
#if defined(_WIN32)
    std::optional<Tool::Outcome> runWithoutBoard() override;
#endif

  private:
    std::string mutexText_;
    std::string msText_;
    std::string mutexName_; // the mutex's full name
    uint32_t ms_ = 0;
    std::unique_ptr<MutexHold::RunHold> hold_;
    uint32_t laterMs_ = 0; // how long the commands after it ran
};

} // namespace zlhub
