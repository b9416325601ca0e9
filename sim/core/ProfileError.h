// A profile that does not describe a board: the message names the profile, the key, what was found
// and what was expected.
#pragma once

#include "sim/core/BoardError.h"

namespace sim {

class ProfileError : public BoardError {
  public:
    explicit ProfileError(const std::string &message) : BoardError(message) {}
};

} // namespace sim
