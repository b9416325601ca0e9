// The simulated board behind the driver stand-in: booted from a profile file
// (or the built-in default board), saved back after a successful command.
#pragma once

#include <optional>
#include <string>
#include <vector>

class Board {
  public:
    // Throws ToolError with the simulator's message when the profile is missing or malformed.
    static void boot(const std::optional<std::string> &profilePath);
    // Writes the board's non-volatile state back to the profile it booted from.
    static void save();
    // The OutputDebugStringA texts the board captured, in order.
    static std::vector<std::string> traces();
};
