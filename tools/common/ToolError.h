// A failure the tool reports to the person running it: one line on stderr and
// exit code 1.
#pragma once

#include <stdexcept>
#include <string>

class ToolError : public std::runtime_error {
  public:
    explicit ToolError(const std::string &message) : std::runtime_error(message) {}
};
