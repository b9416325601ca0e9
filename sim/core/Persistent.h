// A component with state that outlives the process: the board's non-volatile storage (CMOS, later the
// UEFI variable store and the flash) and what the running board keeps between two tools' runs. A
// component reads its section when the board builder constructs it, and writes it back here when the
// board saves its profile.
#pragma once

#include "sim/core/Json.h"

namespace sim {

class Persistent {
  public:
    virtual ~Persistent() = default;

    // Replaces this component's section(s) of `profile` with the current state; other sections are
    // left as they are.
    virtual void save(Json &profile) const = 0;
};

} // namespace sim
