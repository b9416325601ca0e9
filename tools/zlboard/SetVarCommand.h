// `set-var NAME [--guid G] --offset N (--value V --size N | --data HEX)`: writes a field of a
// variable and saves the profile. With `--create --guid G --attributes A --data HEX` it adds a new
// variable holding those bytes instead.
#pragma once

#include "tools/zlboard/Command.h"

namespace zlboard {

class SetVarCommand : public Command {
  public:
    const char *name() const override { return "set-var"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;

  private:
    std::string writeField(const Invocation &invocation);
    std::string create(const Invocation &invocation);
    // The bytes that --value and --size, or --data, give.
    std::vector<uint8_t> fieldBytes() const;

    std::string variable_;
    std::optional<std::string> guid_;
    std::optional<std::string> offset_;
    std::optional<std::string> value_;
    std::optional<std::string> size_;
    std::optional<std::string> data_;
    bool create_ = false;
    std::optional<std::string> attributes_;
};

} // namespace zlboard
