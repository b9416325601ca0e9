/*
 * Forwards a small set of kernel32 calls to the process's current board: its trace, clock,
 * firmware tables and named mutexes. Functions are looked up by name in procAddress, which
 * getProcAddress reaches once the module handle matches. The board is fetched anew on each call,
 * so calls after a boot act on the new board, while the list of mutex names kept here outlives it.
 * A mutex handle has to come from createMutexA before waitForSingleObject or releaseMutex can turn
 * it back into a name.
 */
#include "sim/standins/Kernel32Subset.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/core/NamedMutexes.h"
#include "sim/standins/BoardInstance.h"

#ifdef _WIN32
extern "C" __declspec(dllimport) HANDLE STDCALL GetModuleHandleA(const char *name);
extern "C" __declspec(dllimport) void *STDCALL GetProcAddress(HANDLE module, const char *name);
#endif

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
    // At least one string has ended here, so they match only if both have: "kernel32" against
    // "kernel32.dll" compares 0 with '.' and fails.
    return *a == *b;
}

// The names CreateMutexA was given in this process; a handle is 0x1000 plus the name's index.
std::vector<std::string> &mutexNames()
{
    // Names are only appended, so an index, and the handle made from it, keeps its meaning for the
    // life of the process.
    static std::vector<std::string> names;
    return names;
}
constexpr uintptr_t kFirstMutexHandle = 0x1000;

// The result points into the vector, so it holds only until createMutexA adds another name.
const std::string *mutexName(HANDLE handle)
{
    auto value = reinterpret_cast<uintptr_t>(handle);
    // With two names recorded, 0x1000 and 0x1001 resolve, while 0, 0xFFF and 0x1002 give null.
    if (value < kFirstMutexHandle || value - kFirstMutexHandle >= mutexNames().size())
        return nullptr;
    return &mutexNames()[value - kFirstMutexHandle];
}

NamedMutexes &mutexes()
{
    return board().component<NamedMutexes>(NamedMutexes::kComponentName);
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
    // The variable's presence is enough, whatever its value, and it is looked up on each call.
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

HANDLE STDCALL createMutexA(void *, int initialOwner, const char *name)
{
    // An unnamed mutex would be the caller's alone; the libraries only open shared ones.
    if (name == nullptr)
        return nullptr;
    std::vector<std::string> &names = mutexNames();
    // A known name gets its earlier handle again: with "A" and "B" recorded, "B" gives 0x1001 and
    // a new "C" gives 0x1002.
    size_t index = 0;
    while (index < names.size() && names[index] != name)
        index++;
    if (index == names.size())
        names.emplace_back(name);
    // The wait has a timeout of 0 and its result is dropped. The handle comes back either way, so
    // it does not prove ownership.
    if (initialOwner != 0 && !mutexes().heldByOtherTool(name))
        mutexes().wait(name, 0);
    return reinterpret_cast<HANDLE>(kFirstMutexHandle + index);
}

uint32_t STDCALL waitForSingleObject(HANDLE handle, uint32_t milliseconds)
{
    const std::string *name = mutexName(handle);
    if (name == nullptr)
        return 0xFFFFFFFF; // WAIT_FAILED
    return mutexes().wait(*name, milliseconds);
}

int STDCALL releaseMutex(HANDLE handle)
{
    const std::string *name = mutexName(handle);
    // 0 stands for both an unknown handle and a release the board turned down.
    return name != nullptr && mutexes().release(*name) ? 1 : 0;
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
        {"CreateMutexA", reinterpret_cast<void *>(&createMutexA)},
        {"WaitForSingleObject", reinterpret_cast<void *>(&waitForSingleObject)},
        {"ReleaseMutex", reinterpret_cast<void *>(&releaseMutex)},
    };
    if (name == nullptr)
        return nullptr;
#ifdef _WIN32
    // The hardware tools' mutexes are the system's, shared with other processes (zlhub hold-mutex).
    if (std::strcmp(name, "CreateMutexA") == 0 || std::strcmp(name, "WaitForSingleObject") == 0 ||
        std::strcmp(name, "ReleaseMutex") == 0)
        return GetProcAddress(GetModuleHandleA("kernel32.dll"), name);
#endif
    // Tested ahead of the table, which lists the function whatever the board offers. A pointer
    // handed out earlier is not withdrawn when the board changes.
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
