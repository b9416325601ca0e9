// The one board behind the stand-in libraries of a process. The first driver or kernel32 call boots
// the profile the environment variable ZLSIM_BOARD names, else the embedded default profile; tests
// and tools replace the board with another profile.
#pragma once

#include <string>

#include "sim/core/Board.h"
#include "sim/core/Json.h"

namespace sim {

Board &board();
// Replace the process's board; on a ProfileError the previous board stays.
void boot(const Json &profile, const std::string &source = "profile");
void bootFromFile(const std::string &path);
void bootDefault();

} // namespace sim
