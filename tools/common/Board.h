// The simulated board behind the driver stand-in, through the simulator's control interface, as the
// tools that load a library over it (zlhub, zlflash) use it: booted from a profile file (or the
// built-in default board) before the library is loaded, and saved back once the tool's calls ran.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Board {

// ToolError with the simulator's message when the profile is missing or malformed.
void boot(const std::optional<std::string> &profilePath);
// ToolError when save() would be refused because the profile or its flash image is read-only.
void checkSave();
// Writes the board's non-volatile state (the flash among it) back to the profile it booted from; the
// built-in default board has no file and keeps nothing.
void save();
// Advances the board's clock by `ms` milliseconds, as the plug-in's Sleep does.
void sleep(uint32_t ms);
// The board's clock in milliseconds, as the plug-in's GetTickCount reads it.
uint32_t tickCount();
// Another hardware tool takes the named mutex `name` now and keeps it for `ms` of the board's time;
// ToolError for a name the board has no mutex of, or while the board's code owns it.
void holdMutex(const std::string &name, uint32_t ms);
// The OutputDebugStringA texts the board captured, in order.
std::vector<std::string> traces();

} // namespace Board
