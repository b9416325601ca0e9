// `verify FILE`: the installed flash, read through the board's flash window, compared region by
// region with a capsule's ROM image or a 16 MiB ROM file. Each region of the flash layout is equal,
// different (with the first differing offsets), or holds board data or lies outside the update,
// where a difference is what an update leaves. Exit code 3 when a region differs otherwise; the
// board is not saved.
#pragma once

#include "tools/zlflash/Command.h"

namespace zlflash {

class VerifyCommand : public Command {
  public:
    const char *name() const override { return "verify"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;

  private:
    std::string file_;
};

} // namespace zlflash
