#include "tools/common/Board.h"

#include "tools/common/ToolError.h"

#include <fmt/format.h>

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
// windows.h defines CDECL empty; zl/abi.h (through the simulator's header) defines it again.
#undef CDECL
#include "tools/common/SystemMessage.h"
#endif
#include "zlsim/control.h"

namespace Board {

namespace {

constexpr uint32_t errorSize = 512;

bool systemBoard = false;

#if defined(_WIN32)
// Under Windows the simulator's control interface is looked up at run time in the ZLIO.dll beside
// the program (the one the plug-in and the flash library load), so that the program itself imports
// nothing but the driver's own functions from it and loads where ZLIO.dll is a real board's driver
// or the recording proxy (--system).
HMODULE simulatorModule()
{
    static HMODULE module = [] {
        char path[MAX_PATH] = {};
        DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
            throw ToolError("cannot find the program to locate the simulator's ZLIO.dll beside it");
        std::string text(path, length);
        size_t slash = text.find_last_of("\\/");
        text = (slash == std::string::npos ? std::string() : text.substr(0, slash + 1)) + "ZLIO.dll";
        HMODULE loaded = LoadLibraryA(text.c_str());
        if (loaded == nullptr)
            throw ToolError(fmt::format("cannot load the simulated board's driver library {}: {}", text,
                                        systemMessage(GetLastError())));
        return loaded;
    }();
    return module;
}

template <typename Function> Function control(const char *name)
{
    auto function =
        reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(simulatorModule(), name)));
    if (function == nullptr)
        throw ToolError(fmt::format("the ZLIO.dll beside the program exports no {}: it is not the simulated "
                                    "board's driver library; give --system to use the installed driver "
                                    "library and its board",
                                    name));
    return function;
}

#define ZL_CONTROL(name) control<decltype(&::name)>(#name)

// On the installed driver library's board the libraries' kernel32 is the system's, unless
// ZLSIM_KERNEL32 names a simulator's ZLIO.dll (the one behind the recording proxy in the Wine tests):
// then its kernel32 stand-in is, so that the firmware tables, the clock and the waits the libraries
// see are those of the board that library simulates, as a real system's are its board's. Null: the
// system's own.
using Kernel32Proc = void *(*)(const char *name);
Kernel32Proc systemKernel32()
{
    static Kernel32Proc proc = []() -> Kernel32Proc {
        const char *path = std::getenv("ZLSIM_KERNEL32");
        if (path == nullptr || *path == '\0')
            return nullptr;
        HMODULE module = LoadLibraryA(path);
        if (module == nullptr)
            throw ToolError(fmt::format("cannot load the simulator ZLSIM_KERNEL32 names ({}): {}", path,
                                        systemMessage(GetLastError())));
        auto found = reinterpret_cast<Kernel32Proc>(
            reinterpret_cast<void *>(GetProcAddress(module, "ZlsimKernel32Proc")));
        if (found == nullptr)
            throw ToolError(fmt::format("the library ZLSIM_KERNEL32 names ({}) is not the simulator's: it "
                                        "exports no ZlsimKernel32Proc",
                                        path));
        return found;
    }();
    return proc;
}
#else
// On Linux the driver library is always the simulator's libzlio.so, which the program links.
#define ZL_CONTROL(name) (&::name)
#endif

} // namespace

void useSystem()
{
    systemBoard = true;
}

bool isSystem()
{
    return systemBoard;
}

void boot(const std::optional<std::string> &profilePath)
{
    char error[errorSize] = {};
    if (ZL_CONTROL(ZlsimBoot)(profilePath ? profilePath->c_str() : nullptr, error, errorSize) != 1)
        throw ToolError(error[0] != '\0' ? error : "the board did not boot and gave no reason");
}

void checkSave()
{
    char error[errorSize] = {};
    if (ZL_CONTROL(ZlsimCheckSave)(error, errorSize) != 1)
        throw ToolError(error[0] != '\0' ? error
                                         : "the board's state could not be saved and no reason was given");
}

void save()
{
    char error[errorSize] = {};
    if (ZL_CONTROL(ZlsimSave)(error, errorSize) != 1)
        throw ToolError(error[0] != '\0' ? error : "the board's state was not saved and no reason was given");
}

void sleep(uint32_t ms)
{
#if defined(_WIN32)
    // The plug-in's Sleep on the system's board is the system's own.
    if (systemBoard && systemKernel32() == nullptr) {
        ::Sleep(ms);
        return;
    }
#endif
    using Sleep = void(STDCALL *)(uint32_t);
    auto boardSleep = reinterpret_cast<Sleep>(kernel32Proc("Sleep"));
    if (boardSleep == nullptr)
        throw ToolError("the board has no Sleep to advance its clock with");
    boardSleep(ms);
}

uint32_t tickCount()
{
#if defined(_WIN32)
    if (systemBoard && systemKernel32() == nullptr)
        return ::GetTickCount();
#endif
    using GetTickCount = uint32_t(STDCALL *)();
    auto boardTicks = reinterpret_cast<GetTickCount>(kernel32Proc("GetTickCount"));
    if (boardTicks == nullptr)
        throw ToolError("the board has no GetTickCount to read its clock with");
    return boardTicks();
}

void holdMutex(const std::string &name, uint32_t ms)
{
    char error[errorSize] = {};
    if (ZL_CONTROL(ZlsimHoldMutex)(name.c_str(), ms, error, errorSize) != 1)
        throw ToolError(error[0] != '\0' ? error : "the board's mutex could not be held and gave no reason");
}

std::vector<std::string> traces()
{
    auto traceAt = ZL_CONTROL(ZlsimTraceAt);
    std::vector<std::string> traces;
    uint32_t count = ZL_CONTROL(ZlsimTraceCount)();
    for (uint32_t index = 0; index < count; ++index) {
        const char *trace = traceAt(index);
        traces.emplace_back(trace != nullptr ? trace : "");
    }
    return traces;
}

void *kernel32Proc(const char *name)
{
#if defined(_WIN32)
    if (systemBoard) {
        Kernel32Proc proc = systemKernel32();
        return proc != nullptr ? proc(name) : nullptr;
    }
#endif
    return ZL_CONTROL(ZlsimKernel32Proc)(name);
}

} // namespace Board
