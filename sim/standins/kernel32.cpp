// libkernel32.so: the kernel32 subset under its Windows names, over the process's board.
#define KERNEL32_API ZL_EXPORT
#include "zl/kernel32.h"

#include "sim/standins/Kernel32Subset.h"

extern "C" {

ZL_EXPORT void STDCALL OutputDebugStringA(const char *text)
{
    sim::kernel32::outputDebugStringA(text);
}

ZL_EXPORT void STDCALL Sleep(uint32_t ms)
{
    sim::kernel32::sleep(ms);
}

ZL_EXPORT uint32_t STDCALL GetTickCount(void)
{
    return sim::kernel32::getTickCount();
}

ZL_EXPORT HANDLE STDCALL LoadLibraryA(const char *name)
{
    return sim::kernel32::loadLibraryA(name);
}

ZL_EXPORT void *STDCALL GetProcAddress(HANDLE module, const char *name)
{
    return sim::kernel32::getProcAddress(module, name);
}

// Exported by name as well, as kernel32 does; the libraries find it through GetProcAddress, which
// answers null when the board's profile takes the service away.
ZL_EXPORT uint32_t STDCALL GetSystemFirmwareTable(uint32_t provider, uint32_t id, void *buffer, uint32_t size)
{
    return sim::kernel32::getSystemFirmwareTable(provider, id, buffer, size);
}

// Exported by name too, as kernel32 does; the plug-in finds them through GetProcAddress.
ZL_EXPORT HANDLE STDCALL CreateMutexA(void *attributes, int initialOwner, const char *name)
{
    return sim::kernel32::createMutexA(attributes, initialOwner, name);
}

ZL_EXPORT uint32_t STDCALL WaitForSingleObject(HANDLE handle, uint32_t milliseconds)
{
    return sim::kernel32::waitForSingleObject(handle, milliseconds);
}

ZL_EXPORT int STDCALL ReleaseMutex(HANDLE handle)
{
    return sim::kernel32::releaseMutex(handle);
}

} // extern "C"
