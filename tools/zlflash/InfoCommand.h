// `info`: the library's exported data block with its current values, and which of the four
// functions it exports (ZLFX_check_bios_sw_version's answer when it does).
#pragma once

#include "tools/zlflash/Command.h"

namespace zlflash {

class InfoCommand : public Command {
  public:
    const char *name() const override { return "info"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;
};

} // namespace zlflash
