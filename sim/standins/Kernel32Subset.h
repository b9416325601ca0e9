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

// The function of the subset called `name`, or null; GetSystemFirmwareTable only when the board
// offers it.
void *procAddress(const char *name);

// What LoadLibraryA("kernel32.dll") answers.
HANDLE moduleHandle();

} // namespace sim::kernel32
