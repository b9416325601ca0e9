// `sio`: the Super I/O chip's registers as the chip holds them now: the global registers 0x20-0x2F,
// each logical device's registers from 0x30, each hardware-monitor bank's registers, and the 256
// bytes of the monitor's reading window at ports 0x0A00-0x0AFF. A register the chip does not have
// shows as "--" (JSON: it is left out of the device's or bank's list).
#pragma once

#include "tools/zlboard/Command.h"

namespace zlboard {

class SioCommand : public Command {
  public:
    const char *name() const override { return "sio"; }
    CLI::App &define(CLI::App &app) override;
    Outcome run(const Invocation &invocation) override;
};

} // namespace zlboard
