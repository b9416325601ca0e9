// Redirects what a loaded Windows module imports from one DLL: the entries of its import address
// table are rewritten to functions the caller chooses.
//
// zlhub routes the plug-in's KERNEL32.dll imports to the board simulator after LoadLibrary, so that
// its calls and what it looks up at run time reach the simulator; zlflash does the same for the
// flash library (its firmware-table lookup then reads the simulated board's ACPI tables) and routes
// its ZLIO.dll SetPortValReg through the tool's flash request log.
#pragma once

#include <windows.h>

#include <functional>
#include <string_view>

namespace ImportRedirect {

// Given an imported function's name, the function to call instead, or null to leave the entry as
// the loader bound it.
using Resolver = std::function<void *(const char *name)>;

// Rewrites every entry that `module` imports by name from `dllName` (compared without regard to
// case) for which `resolve` gives a function. Returns how many entries were rewritten; ToolError
// when the module's headers are malformed or a page cannot be made writable, naming the module by
// its `role` ("plug-in", "library").
unsigned redirect(HMODULE module, std::string_view dllName, const Resolver &resolve, std::string_view role);

} // namespace ImportRedirect
