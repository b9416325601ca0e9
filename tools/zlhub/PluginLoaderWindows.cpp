// On Windows the plug-in's DllMain builds the catalogue inside LoadLibrary,
// with Wine's real kernel32: the traces it writes then go to the real
// OutputDebugStringA, where the debugging parent collects them (see
// DebuggeeRunner.h). Afterwards its KERNEL32.dll imports are redirected to
// the board simulator, so that its later calls run on the simulated board. On
// the installed driver library's board (--system) they stay the system's (see
// Board::kernel32Proc).
#include "tools/zlhub/PluginLoader.h"

#include "tools/common/Board.h"
#include "tools/common/ImportRedirect.h"
#include "tools/common/SystemMessage.h"
#include "tools/common/ToolError.h"
#include "tools/zlhub/DebuggeeRunner.h"

#include <fmt/format.h>

#include <windows.h>

#include <cstring>

namespace zlhub {

namespace {

using TraceWriter = void(__stdcall *)(const char *text);

TraceWriter simulatorTrace = nullptr;

// The plug-in's OutputDebugStringA after redirection: the board captures the
// trace as its own, and the real call puts it on the debug channel too, so that
// the debugging parent sees every trace of the run in the order written.
void __stdcall forwardTrace(const char *text)
{
    if (simulatorTrace != nullptr)
        simulatorTrace(text);
    OutputDebugStringA(text);
}

void *simulatorFunction(const char *name)
{
    if (std::strcmp(name, "OutputDebugStringA") == 0)
        return reinterpret_cast<void *>(&forwardTrace);
    return Board::kernel32Proc(name);
}

} // namespace

std::string PluginLoader::defaultPath()
{
    char path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        throw ToolError("cannot find the zlhub executable to locate the plug-in beside it; give --plugin");
    std::string text(path, length);
    size_t slash = text.find_last_of("\\/");
    return (slash == std::string::npos ? std::string() : text.substr(0, slash + 1)) + "zlbios32.dll";
}

void PluginLoader::load(const std::string &path)
{
    simulatorTrace = reinterpret_cast<TraceWriter>(Board::kernel32Proc("OutputDebugStringA"));
    OutputDebugStringA(DebuggeeRunner::tracesBeginMarker);
    std::string absolute = resolve(path).string();
    HMODULE module = LoadLibraryA(absolute.c_str());
    if (module == nullptr)
        throw ToolError(
            fmt::format("cannot load the plug-in {}: {}", absolute, systemMessage(GetLastError())));
    // GetProcAddress on a module looks in that module's own export table only.
    requireEntries(absolute, [module](const char *name) { return GetProcAddress(module, name) != nullptr; });
    ImportRedirect::redirect(module, "KERNEL32.dll", simulatorFunction, "plug-in");
}

} // namespace zlhub
