// The board behind the driver library, as the tools that load a library over it (zlhub, zlflash)
// use it. By default that is the simulated board, through the simulator's control interface: booted
// from a profile file (or the built-in default board) before the library is loaded, and saved back
// once the tool's calls ran. With --system it is the board of the driver library installed beside
// the program, which the tool neither boots nor saves: it may be a real board's driver, or the
// recording proxy in front of one, and neither exports the simulator's control interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Board {

// From now on the tool runs on the installed driver library's board (--system): nothing boots or
// saves it. Under Windows the libraries' kernel32 is then the system's, and so are sleep() and
// tickCount(), unless the environment variable ZLSIM_KERNEL32 names a simulator's ZLIO.dll, whose
// kernel32 stand-in kernel32Proc() then gives (a test's stand-in for the system of the board that
// library simulates); nothing else here may be called. On Linux the libraries' kernel32 is the
// simulator's libkernel32.so still.
void useSystem();
// Whether useSystem() was called.
bool isSystem();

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
// The simulator's stand-in for a kernel32 function the libraries import, or null for one it has none
// of (under Windows on the system's board without ZLSIM_KERNEL32: null for every one, the system's
// own staying); ToolError under Windows when the ZLIO.dll beside the program is not the simulator's.
void *kernel32Proc(const char *name);

} // namespace Board
