// The profile of the board as it ships, compiled into the library so that every tool runs without
// arguments. It is never written to.
#pragma once

#include <string_view>

namespace sim {

std::string_view defaultProfileText();

inline constexpr const char *kDefaultProfileSource = "embedded default profile";

} // namespace sim
