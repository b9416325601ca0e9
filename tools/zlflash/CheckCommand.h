// `check CAPSULE`: the validation run. ZLFX_check_bios_image uploads the capsule to the BIOS, checks
// it and the installed firmware, and leaves the number of blocks an update would write in
// ZLFX_block_count; nothing is erased or written.
#pragma once

#include "tools/zlflash/Command.h"

namespace zlflash {

class CheckCommand : public Command {
  public:
    const char *name() const override { return "check"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;

  private:
    std::string capsule_;
};

} // namespace zlflash
