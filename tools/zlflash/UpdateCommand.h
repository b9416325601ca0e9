// `update CAPSULE [--no-check]`: the calling order of a flashing tool. ZLFX_check_bios_image first;
// when it succeeds, ZLFX_update_bios_firmware with the same buffer, callback and flags, which
// verifies the capsule with the BIOS and, for a direct caller, writes the image while the progress
// callback reports the blocks left. With --no-check only the update call is made, as a caller the
// validation does not admit would make it.
#pragma once

#include "tools/zlflash/Command.h"

namespace zlflash {

class UpdateCommand : public Command {
  public:
    const char *name() const override { return "update"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;

  private:
    std::string capsule_;
    bool noCheck_ = false;
};

} // namespace zlflash
