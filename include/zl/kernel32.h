// The kernel32 functions the libraries use. On Windows they come from
// kernel32.dll; on Linux from the board simulator's libkernel32.so.
#pragma once

#include "zl/abi.h"

#ifndef KERNEL32_API
#define KERNEL32_API ZL_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

KERNEL32_API void STDCALL OutputDebugStringA(const char *text);
KERNEL32_API void STDCALL Sleep(uint32_t ms);
KERNEL32_API uint32_t STDCALL GetTickCount(void);
KERNEL32_API HANDLE STDCALL LoadLibraryA(const char *name);
KERNEL32_API void *STDCALL GetProcAddress(HANDLE module, const char *name);

// Found at run time with GetProcAddress(LoadLibraryA("kernel32.dll"), ...).
typedef uint32_t(STDCALL *GetSystemFirmwareTableFn)(uint32_t provider, uint32_t id, void *buffer,
                                                    uint32_t size);

#ifdef __cplusplus
}
#endif
