// On Windows the library is loaded beside ZLIO.dll, which the tool imports too, so both reach the
// same simulated board. The library's KERNEL32.dll imports are then redirected to the board
// simulator (its firmware-table lookup reads the board's ACPI tables, its clock is the board's),
// and its SetPortValReg to the tool's flash request log. On the installed driver library's board
// (--system) its KERNEL32.dll imports stay the system's (see Board::kernel32Proc); the request log
// still sees its SMIs.
// windows.h defines CDECL empty; zl/abi.h (through the library's header) defines it again.
#include <windows.h>
#undef CDECL

#include "tools/zlflash/FlashLibrary.h"

#include "tools/common/Board.h"
#include "tools/common/ImportRedirect.h"
#include "tools/common/SystemMessage.h"
#include "tools/common/ToolError.h"
#include "tools/zlflash/FlashRequestLog.h"

#include <fmt/format.h>

#include <cstring>

namespace zlflash {

namespace FlashModule {

namespace {

void *driverFunction(const char *name)
{
    return std::strcmp(name, "SetPortValReg") == 0 ? FlashRequestLog::driverHook() : nullptr;
}

} // namespace

std::string besideExecutable(unsigned bits)
{
    char path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        throw ToolError(
            "cannot find the zlflash executable to locate the library beside it; give --library FILE");
    std::string text(path, length);
    size_t slash = text.find_last_of("\\/");
    return (slash == std::string::npos ? std::string() : text.substr(0, slash + 1)) +
           fmt::format("zlflash{}.dll", bits);
}

void *open(const std::string &path)
{
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr)
        throw ToolError(
            fmt::format("cannot load the flash library {}: {}", path, systemMessage(GetLastError())));
    ImportRedirect::redirect(
        module, "KERNEL32.dll", [](const char *name) { return Board::kernel32Proc(name); }, "library");
    ImportRedirect::redirect(module, "ZLIO.dll", driverFunction, "library");
    return module;
}

void *symbol(void *module, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}

const char *entryCommand()
{
    return "./zl flash --wine";
}

} // namespace FlashModule

} // namespace zlflash
