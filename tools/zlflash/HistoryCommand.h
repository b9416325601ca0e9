// `history`: the updates recorded on the board (History.h), oldest first: when, which capsule (file,
// SHA-256, BIOS version), with which caller and flags, the result, and the blocks written.
#pragma once

#include "tools/zlflash/Command.h"

namespace zlflash {

class HistoryCommand : public Command {
  public:
    const char *name() const override { return "history"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;
};

} // namespace zlflash
