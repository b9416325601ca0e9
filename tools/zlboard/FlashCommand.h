// `flash [--offset N --length N | --region NAME] [--output FILE]`: bytes of the board's BIOS flash as
// the flash window shows them. Without --output a range is shown as a hex dump led by flash offsets;
// with it the range (the whole 16 MiB image when none is given) is written to FILE, which is
// replaced in one step.
#pragma once

#include "tools/zlboard/Command.h"

namespace zlboard {

class FlashCommand : public Command {
  public:
    const char *name() const override { return "flash"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;

  private:
    std::optional<std::string> offset_;
    std::optional<std::string> length_;
    std::optional<std::string> region_;
    std::optional<std::string> output_;
};

} // namespace zlboard
