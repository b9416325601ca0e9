#include "sim/standins/Kernel32Subset.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/standins/BoardInstance.h"

namespace sim::kernel32 {

namespace {

// Any non-null value serves as the module handle: the stand-in has no image to point at.
char g_module;

bool sameName(const char *a, const char *b)
{
    for (; *a != 0 && *b != 0; a++, b++) {
        char x = *a >= 'A' && *a <= 'Z' ? char(*a - 'A' + 'a') : *a;
        char y = *b >= 'A' && *b <= 'Z' ? char(*b - 'A' + 'a') : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

} // namespace

HANDLE moduleHandle()
{
    return &g_module;
}

void STDCALL outputDebugStringA(const char *text)
{
    if (text == nullptr)
        return;
    board().trace().add(text);
    if (std::getenv("ZL_TRACE_STDERR") != nullptr) {
        std::fputs(text, stderr);
        std::fflush(stderr);
    }
}

void STDCALL sleep(uint32_t ms)
{
    board().clock().sleep(ms);
}

uint32_t STDCALL getTickCount(void)
{
    return board().clock().tickCountQuery();
}

HANDLE STDCALL loadLibraryA(const char *name)
{
    if (name == nullptr)
        return nullptr;
    // LoadLibrary appends ".dll" to a name without an extension.
    if (sameName(name, "kernel32.dll") || sameName(name, "kernel32"))
        return moduleHandle();
    return nullptr;
}

void *STDCALL getProcAddress(HANDLE module, const char *name)
{
    if (module != moduleHandle() || name == nullptr)
        return nullptr;
    return procAddress(name);
}

uint32_t STDCALL getSystemFirmwareTable(uint32_t provider, uint32_t id, void *buffer, uint32_t size)
{
    return board().firmwareTables().copy(provider, id, buffer, size);
}

void *procAddress(const char *name)
{
    struct Entry {
        const char *name;
        void *function;
    };
    const Entry entries[] = {
        {"OutputDebugStringA", reinterpret_cast<void *>(&outputDebugStringA)},
        {"Sleep", reinterpret_cast<void *>(&sleep)},
        {"GetTickCount", reinterpret_cast<void *>(&getTickCount)},
        {"LoadLibraryA", reinterpret_cast<void *>(&loadLibraryA)},
        {"GetProcAddress", reinterpret_cast<void *>(&getProcAddress)},
        {"GetSystemFirmwareTable", reinterpret_cast<void *>(&getSystemFirmwareTable)},
    };
    if (name == nullptr)
        return nullptr;
    if (std::strcmp(name, "GetSystemFirmwareTable") == 0 && !board().firmwareTables().serviceAvailable())
        return nullptr;
    // Exported names are matched exactly, as GetProcAddress does.
    for (const Entry &e : entries) {
        if (std::strcmp(name, e.name) == 0)
            return e.function;
    }
    return nullptr;
}

} // namespace sim::kernel32
