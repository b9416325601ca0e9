// `backup FILE`: the installed 16 MiB image read back through ZLFX_get_bios_image, written to FILE
// (replaced in one step, and only when the library succeeded). A BIOS that offers secure flash
// refuses the read-back.
#pragma once

#include "tools/zlflash/Command.h"

namespace zlflash {

class BackupCommand : public Command {
  public:
    const char *name() const override { return "backup"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;

  private:
    std::string file_;
};

} // namespace zlflash
