// A board that cannot be built as described: overlapping port or memory claims, a second handler for
// one SMI command, a profile that does not parse. Thrown only while a board is built.
#pragma once

#include <stdexcept>
#include <string>

namespace sim {

class BoardError : public std::runtime_error {
  public:
    explicit BoardError(const std::string &message) : std::runtime_error(message) {}
};

} // namespace sim
