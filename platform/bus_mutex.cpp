#include "platform/bus_mutex.h"

#include "zl/kernel32.h"

namespace {

const char *const kMutexNames[BUS_MUTEX_COUNT] = {
    "Global\\Access_ISABUS.HTP.Method",
    "Global\\Access_SMBUS.HTP.Method",
};

bool g_resolved;
WaitForSingleObjectFn g_wait;
ReleaseMutexFn g_release;
HANDLE g_handles[BUS_MUTEX_COUNT];
// How deep the holds of each mutex are nested, and whether the outermost
// hold owns the mutex (false: the system has none, the bus is used as is).
uint32_t g_depth[BUS_MUTEX_COUNT];
bool g_owned[BUS_MUTEX_COUNT];

void Resolve()
{
    if (g_resolved)
        return;
    g_resolved = true;
    HANDLE kernel32 = LoadLibraryA("kernel32.dll");
    if (kernel32 == nullptr)
        return;
    auto create = reinterpret_cast<CreateMutexAFn>(GetProcAddress(kernel32, "CreateMutexA"));
    auto wait = reinterpret_cast<WaitForSingleObjectFn>(GetProcAddress(kernel32, "WaitForSingleObject"));
    auto release = reinterpret_cast<ReleaseMutexFn>(GetProcAddress(kernel32, "ReleaseMutex"));
    if (create == nullptr || wait == nullptr || release == nullptr)
        return;
    g_wait = wait;
    g_release = release;
    for (uint32_t i = 0; i < BUS_MUTEX_COUNT; i++)
        g_handles[i] = create(nullptr, 0, kMutexNames[i]);
}

} // namespace

uint32_t AcquireBusMutex(BusMutex bus)
{
    const uint32_t i = static_cast<uint32_t>(bus);
    if (g_depth[i] != 0) {
        g_depth[i]++;
        return 1;
    }
    Resolve();
    bool owned = false;
    if (g_handles[i] != nullptr) {
        uint32_t result = g_wait(g_handles[i], BUS_MUTEX_WAIT_MS);
        // An abandoned mutex is owned all the same: the tool that held it
        // ended, and what it left half-done is the chip's ordinary state.
        if (result != ZL_WAIT_OBJECT_0 && result != ZL_WAIT_ABANDONED)
            return 0;
        owned = true;
    }
    g_owned[i] = owned;
    g_depth[i] = 1;
    return 1;
}

void ReleaseBusMutex(BusMutex bus)
{
    const uint32_t i = static_cast<uint32_t>(bus);
    if (g_depth[i] == 0)
        return;
    if (--g_depth[i] != 0)
        return;
    if (g_owned[i])
        g_release(g_handles[i]);
    g_owned[i] = false;
}

bool BusMutexHeld(BusMutex bus)
{
    return g_depth[static_cast<uint32_t>(bus)] != 0;
}
