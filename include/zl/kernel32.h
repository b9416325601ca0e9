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
// The named mutexes through which the hardware tools of Windows share a bus, found the same way and
// never imported.
typedef HANDLE(STDCALL *CreateMutexAFn)(void *attributes, int initialOwner, const char *name);
typedef uint32_t(STDCALL *WaitForSingleObjectFn)(HANDLE handle, uint32_t milliseconds);
typedef int(STDCALL *ReleaseMutexFn)(HANDLE handle);
#define ZL_WAIT_OBJECT_0 0x00000000u
#define ZL_WAIT_ABANDONED 0x00000080u
#define ZL_WAIT_TIMEOUT 0x00000102u

#ifdef __cplusplus
}
#endif
