#include "tools/common/SimulatorHooks.h"

#include "tools/common/ToolError.h"

#include <fmt/format.h>

#if defined(_WIN32)
#include "zlsim/control.h"

#include <windows.h>

#include <string>
#endif

namespace SimulatorHooks {

namespace {

#if defined(_WIN32)
// The library `name` beside the program (the one the plug-in and the flash library load).
HMODULE besideProgram(const char *name)
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        throw ToolError(fmt::format("cannot find the program to locate the {} beside it", name));
    std::string text(path, length);
    const std::size_t slash = text.find_last_of("\\/");
    text = (slash == std::string::npos ? std::string() : text.substr(0, slash + 1)) + name;
    HMODULE module = LoadLibraryA(text.c_str());
    if (module == nullptr)
        throw ToolError(fmt::format("cannot load {} (Windows error {})", text, GetLastError()));
    return module;
}

#define ZL_HOOK(library, name)                                                                               \
    [] {                                                                                                     \
        static const auto found = reinterpret_cast<decltype(&::name)>(find(library, #name));                 \
        return found;                                                                                        \
    }()
#else
#define ZL_HOOK(library, name) (&::name)
#endif

} // namespace

#if defined(_WIN32)
void *find(const char *library, const char *name)
{
    void *function = reinterpret_cast<void *>(GetProcAddress(besideProgram(library), name));
    if (function == nullptr)
        throw ToolError(
            fmt::format("the {} beside the program exports no {}: it is not the simulated board's, "
                        "and a recording on a real board's libraries is the recording proxies' "
                        "(docs/recording-a-board.md)",
                        library, name));
    return function;
}
#endif

void setCallObserver(const ZlsimCallObserver *observer)
{
    ZL_HOOK("ZLIO.dll", ZlsimSetCallObserver)(observer);
}

uint64_t clockMicroseconds()
{
    return ZL_HOOK("ZLIO.dll", ZlsimClockMicroseconds)();
}

void advanceClock(uint64_t micros)
{
    ZL_HOOK("ZLIO.dll", ZlsimAdvanceClock)(micros);
}

#if defined(_WIN32)
void importRecording(const std::string &recording, const std::string &profile)
{
    char error[1024] = {};
    if (ZL_HOOK("ZLIO.dll", ZlsimImportRecording)(recording.c_str(), profile.c_str(), error, sizeof error) !=
        1)
        throw ToolError(error[0] != '\0' ? error : "the import failed and gave no reason");
}
#endif

} // namespace SimulatorHooks
