// Redirects what a loaded Windows module imports from one DLL: the entries of
// its import address table are rewritten to functions the caller chooses.
//
// The host uses it to route the plug-in's KERNEL32.dll imports to the board
// simulator after LoadLibrary. Calls the plug-in makes through those entries
// from then on reach the simulator; so does anything the plug-in looks up at run
// time, since its LoadLibraryA and GetProcAddress are redirected too.
#pragma once

#include <windows.h>

#include <functional>
#include <string_view>

class ImportRedirect {
  public:
    // Given an imported function's name, the function to call instead, or null
    // to leave the entry as the loader bound it.
    using Resolver = std::function<void *(const char *name)>;

    // Rewrites every entry that `module` imports by name from `dllName`
    // (compared without regard to case) for which `resolve` gives a function.
    // Returns how many entries were rewritten; throws ToolError when the
    // module's headers are malformed or a page cannot be made writable.
    static unsigned redirect(HMODULE module, std::string_view dllName, const Resolver &resolve);
};
