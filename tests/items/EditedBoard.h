// The board an item test starts from: the default profile as the test edits it, booted, with a
// last look at the booted board (to change what the BIOS variables hold, say) before the group's
// chain runs.
#pragma once

#include <functional>

#include "sim/core/DefaultProfile.h"
#include "sim/core/Json.h"
#include "sim/standins/BoardInstance.h"

namespace itemtest {

using Edit = std::function<void(sim::Json &)>;

inline void bootEdited(const Edit &edit, const std::function<void()> &onBoard)
{
    sim::Json profile = sim::Json::parse(sim::defaultProfileText());
    if (edit)
        edit(profile);
    sim::boot(profile, "test profile");
    if (onBoard)
        onBoard();
}

} // namespace itemtest
