/*
 * Wraps the simulator's C control calls in functions that throw ToolError instead of returning a
 * status. Booting, saving and mutex holding pass a local buffer for the failure reason, while the
 * clock functions look up kernel32 entries through the simulator and call them.
 */
#include "tools/common/Board.h"

#include "tools/common/ToolError.h"

#if defined(_WIN32)
#include <windows.h>
// windows.h defines CDECL empty; zl/abi.h (through the simulator's header) defines it again.
#undef CDECL
#endif
#include "zlsim/control.h"

namespace Board {

namespace {

constexpr uint32_t errorSize = 512;

} // namespace

void boot(const std::optional<std::string> &profilePath)
{
    // Zero-filled so that an empty first character after a failure selects the fallback text.
    char error[errorSize] = {};
    // Any result other than 1 is a failure. An absent profile goes in as null, but an empty path
    // still goes in as a pointer.
    if (ZlsimBoot(profilePath ? profilePath->c_str() : nullptr, error, errorSize) != 1)
        throw ToolError(error[0] != '\0' ? error : "the board did not boot and gave no reason");
}

void checkSave()
{
    char error[errorSize] = {};
    if (ZlsimCheckSave(error, errorSize) != 1)
        throw ToolError(error[0] != '\0' ? error
                                         : "the board's state could not be saved and no reason was given");
}

void save()
{
    char error[errorSize] = {};
    if (ZlsimSave(error, errorSize) != 1)
        throw ToolError(error[0] != '\0' ? error : "the board's state was not saved and no reason was given");
}

void sleep(uint32_t ms)
{
    using Sleep = void(STDCALL *)(uint32_t);
    // The cast must match the entry's signature and STDCALL convention, because the compiler
    // cannot check either.
    auto boardSleep = reinterpret_cast<Sleep>(ZlsimKernel32Proc("Sleep"));
    if (boardSleep == nullptr)
        throw ToolError("the board has no Sleep to advance its clock with");
    boardSleep(ms);
}

uint32_t tickCount()
{
    using GetTickCount = uint32_t(STDCALL *)();
    auto boardTicks = reinterpret_cast<GetTickCount>(ZlsimKernel32Proc("GetTickCount"));
    if (boardTicks == nullptr)
        throw ToolError("the board has no GetTickCount to read its clock with");
    return boardTicks();
}

void holdMutex(const std::string &name, uint32_t ms)
{
    char error[errorSize] = {};
    if (ZlsimHoldMutex(name.c_str(), ms, error, errorSize) != 1)
        throw ToolError(error[0] != '\0' ? error : "the board's mutex could not be held and gave no reason");
}

std::vector<std::string> traces()
{
    std::vector<std::string> traces;
    // Read once, so traces added during the loop are not collected.
    uint32_t count = ZlsimTraceCount();
    for (uint32_t index = 0; index < count; ++index) {
        const char *trace = ZlsimTraceAt(index);
        // Null becomes an empty string, which keeps result positions equal to trace indices.
        traces.emplace_back(trace != nullptr ? trace : "");
    }
    return traces;
}

} // namespace Board
