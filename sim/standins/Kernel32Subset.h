// The board's kernel32 functions: the debug trace, sleeping and the tick count over the virtual
// clock, and module lookup that knows kernel32 alone. Linux's libkernel32.so exports them under
// their kernel32 names; in ZLIO.dll they keep these names and are handed out by ZlsimKernel32Proc,
// because a Windows host points the plug-in's kernel32 imports at them after loading it.
#pragma once

#include "zl/abi.h"

namespace sim::kernel32 {

void STDCALL outputDebugStringA(const char *text);
void STDCALL sleep(uint32_t ms);
uint32_t STDCALL getTickCount(void);
HANDLE STDCALL loadLibraryA(const char *name);
void *STDCALL getProcAddress(HANDLE module, const char *name);
uint32_t STDCALL getSystemFirmwareTable(uint32_t provider, uint32_t id, void *buffer, uint32_t size);
// Named mutexes over the board's NamedMutexes. A handle stands for a name for the whole process, across
// boots; the state behind the name (who owns it, another tool's hold) is the current board's. Under
// Windows the simulator hands out the system's own functions instead (procAddress), so that the
// plug-in and other processes share the real mutexes.
HANDLE STDCALL createMutexA(void *attributes, int initialOwner, const char *name);
uint32_t STDCALL waitForSingleObject(HANDLE handle, uint32_t milliseconds);
int STDCALL releaseMutex(HANDLE handle);

// The function of the subset called `name`, or null; GetSystemFirmwareTable only when the board
// offers it.
void *procAddress(const char *name);

// What LoadLibraryA("kernel32.dll") answers.
HANDLE moduleHandle();

} // namespace sim::kernel32
