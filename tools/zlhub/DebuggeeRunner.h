// Windows: the zlhub.exe a person runs does no work itself. It starts itself
// again, with the same arguments and a hidden marker, as a debuggee
// (DEBUG_ONLY_THIS_PROCESS), and acts as that process's debugger until it exits.
//
// Why: the plug-in writes its first traces from DllMain, inside LoadLibrary,
// before the host can redirect its kernel32 imports to the board simulator, so
// they go to the real OutputDebugStringA. Only a debugger receives those, as
// OUTPUT_DEBUG_STRING_EVENTs. After redirection the child's OutputDebugStringA
// stand-in hands each trace to the simulator and also to the real
// OutputDebugStringA (PluginLoaderWindows.cpp), so the debug channel carries
// every trace of the run, in the order the plug-in wrote them.
//
// Division of work: the child boots the board, loads the plug-in and runs the
// command, printing its results (or its one error line) to the stdout and
// stderr it inherits; for `trace` it prints nothing. The parent keeps the debug
// strings that follow the child's marker written just before LoadLibrary, and
// once the child has exited successfully prints them for `trace`. The parent
// exits with the child's exit code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zlhub {

class DebuggeeRunner {
  public:
    // Written by the child on the debug channel right before it loads the plug-in;
    // strings before it (the simulator's and the runtime's own start-up) are not the plug-in's.
    static constexpr const char *tracesBeginMarker = "\x01zlhub: plug-in traces begin\x01";

    struct Outcome {
        uint32_t exitCode;
        std::vector<std::string> traces; // the plug-in's traces, in order
    };

    // Runs this program again as the debuggee and collects its traces until it
    // exits. Throws ToolError when it cannot be started or ends with an exception.
    static Outcome run(const std::string &childMarker);
};

} // namespace zlhub
