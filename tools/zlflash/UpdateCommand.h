// `update CAPSULE [--no-check]`: the calling order of a flashing tool. ZLFX_check_bios_image first;
// when it succeeds, ZLFX_update_bios_firmware with the same buffer, callback and flags, which
// verifies the capsule with the BIOS and, for a direct caller, writes the image while the progress
// callback reports the blocks left. With --no-check only the update call is made, as a caller the
// validation does not admit would make it.
//
// Before any call the command refuses, with exit code 1, a capsule whose firmware is older than the
// installed one (unless --allow-older) or the installed one again (unless --allow-reinstall); a
// board whose last update did not complete (the interrupted-update marker in CMOS) or whose
// version block cannot be read is updated whatever the versions, for that update to be completed.
#pragma once

#include "tools/zlflash/Command.h"

#include <cstdint>
#include <vector>

namespace zlflash {

class UpdateCommand : public Command {
  public:
    const char *name() const override { return "update"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;

  private:
    // ToolError when the capsule would downgrade or reinstall the firmware without the flag for it.
    void guardVersion(const std::vector<uint8_t> &image) const;

    std::string capsule_;
    bool noCheck_ = false;
    bool allowOlder_ = false;
    bool allowReinstall_ = false;
};

} // namespace zlflash
