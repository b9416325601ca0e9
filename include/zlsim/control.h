/* The board simulator's control interface for host tools and scenario tests (exported by
 * libzlio.so and ZLIO.dll). One board serves the process; booting replaces it. */
#pragma once

#include "zl/abi.h"

#ifndef ZLSIM_API
#define ZLSIM_API ZL_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Boots the board from a profile file, or from the embedded default for a null path. 1 ok; 0 failed,
 * with a one-line message in error (truncated to errorSize, always terminated); the previous board
 * stays then. */
ZLSIM_API int ZlsimBoot(const char *profilePath, char *error, uint32_t errorSize);

/* Saves the non-volatile state back to the profile file booted from; a no-op that succeeds (1) for
 * the embedded default. */
ZLSIM_API int ZlsimSave(char *error, uint32_t errorSize);

/* Whether ZlsimSave could replace the profile and every file it may save beside it (the flash
 * image) once the board has run: 1 yes (and for the embedded default); 0 when one of them is
 * read-only, with the message in error. A tool asks before work that a refused save would lose. */
ZLSIM_API int ZlsimCheckSave(char *error, uint32_t errorSize);

/* The OutputDebugStringA texts of the current board, in order. ZlsimTraceAt answers null out of
 * range; the text stays valid until the next boot. */
ZLSIM_API uint32_t ZlsimTraceCount(void);
ZLSIM_API const char *ZlsimTraceAt(uint32_t index);

/* The board's stand-in for a kernel32 function of the subset (OutputDebugStringA, Sleep,
 * GetTickCount, LoadLibraryA, GetProcAddress, GetSystemFirmwareTable, CreateMutexA,
 * WaitForSingleObject, ReleaseMutex), or null. Under Windows the three mutex functions are the
 * system's own. */
ZLSIM_API void *ZlsimKernel32Proc(const char *name);

#if defined(_WIN32)
/* Makes the board profile of a recording (docs/recording-format.md) at profilePath, an overlay of
 * the built-in default holding what the recording read, as `zlboard import RECORDING -o PROFILE`
 * does on Linux (ZLIO.dll only: there the simulator's classes are inside it). 1 ok; 0 failed, with
 * the message in error, and the profile as it was. */
ZLSIM_API int ZlsimImportRecording(const char *recordingPath, const char *profilePath, char *error,
                                   uint32_t errorSize);
#endif

/* Test hooks. */

/* Another hardware tool takes the named mutex `name` (Global\Access_ISABUS.HTP.Method or
 * Global\Access_SMBUS.HTP.Method) now and keeps it for `ms` of the board's time, so that the
 * libraries' waits for it run on the board's clock (zlhub hold-mutex). 1 ok; 0 for another name or
 * while the board's code owns the mutex, with the message in error. Under Windows the libraries use
 * the system's mutexes, which this does not touch. */
ZLSIM_API int ZlsimHoldMutex(const char *name, uint32_t ms, char *error, uint32_t errorSize);

/* The number of physical-memory mappings currently live. */
ZLSIM_API uint32_t ZlsimLiveMappingCount(void);

/* Makes `handler` the board's handler of SMI `command` (null removes it). It runs inside the port
 * write that raises the SMI, with the seven register values of SetPortValReg (zeros for SetPortVal),
 * which it may change. The handler belongs to the current board and goes with it at the next boot. */
typedef void(CDECL *ZlsimSmiCallback)(uint8_t command, uint32_t registers[7], void *context);
ZLSIM_API void ZlsimSetSmiHandler(uint8_t command, ZlsimSmiCallback handler, void *context);

#ifdef __cplusplus
}
#endif
