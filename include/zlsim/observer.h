/* Observing the driver calls and registrations of the simulator's stand-ins (exported by libzlio.so
 * and ZLIO.dll, and by libzlhub.so and ZLHUB.dll), for a host tool that records what a library asked
 * of the board. An observer sees each call with its arguments and what came back; it changes
 * nothing, and a call with no observer set behaves as always. */
#pragma once

#include "zl/abi.h"

#ifndef ZLSIM_API
#define ZLSIM_API ZL_IMPORT
#endif
#ifndef ZLSIM_HUB_API
#define ZLSIM_HUB_API ZL_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One function for each export of the driver library, called after the export's work with what the
 * caller passed and what came back (a null pointer: the caller passed none, or the call failed and
 * left nothing there). The before* ones run before the work: before an SMI-raising write (the
 * mailbox buffers as the caller left them) and before an unmapping (the range still mapped). Any
 * function may be null. */
typedef struct {
    void *context;
    void(CDECL *getPortVal)(void *context, uint16_t port, uint8_t size, uint32_t result,
                            const uint32_t *value);
    void(CDECL *setPortVal)(void *context, uint16_t port, uint32_t value, uint8_t size, uint32_t result);
    void(CDECL *beforeSetPortValReg)(void *context, const uint32_t registers[7]);
    void(CDECL *setPortValReg)(void *context, uint16_t port, uint32_t value, uint8_t size,
                               const uint32_t registers[7], uint32_t result);
    void(CDECL *mapPhysToLin)(void *context, uint64_t phys, uint32_t length, const void *linear,
                              uint64_t handle);
    void(CDECL *beforeUnmap)(void *context, uint64_t handle, const void *linear);
    void(CDECL *unmap)(void *context, uint64_t handle, uint32_t result);
    void(CDECL *allocatePhysMemory)(void *context, uint32_t size, uint64_t phys, uint64_t handle);
    void(CDECL *freePhysMemory)(void *context, uint64_t handle, uint32_t result);
    void(CDECL *readMsr)(void *context, uint32_t msr, uint32_t result, const uint64_t *value);
    void(CDECL *writeMsr)(void *context, uint32_t msr, const uint64_t *value, uint32_t result);
    void(CDECL *callback)(void *context, const uint8_t record[17], uint32_t result);
    void(CDECL *cpuid)(void *context, uint32_t leaf, uint32_t subleaf, const uint32_t registers[4]);
} ZlsimCallObserver;

/* Makes `observer` (copied) see every later driver call of the process; null stops observing. */
ZLSIM_API void ZlsimSetCallObserver(const ZlsimCallObserver *observer);

/* The board's clock in microseconds, read without advancing it. */
ZLSIM_API uint64_t ZlsimClockMicroseconds(void);
/* Advances the board's clock by `micros`, running the timers it reaches, as a wait of the host's
 * between its calls does (zlhub replay: the waits of the run it replays). */
ZLSIM_API void ZlsimAdvanceClock(uint64_t micros);

/* Called after each Register call with the registration's number (0, 1, ... in call order) and the
 * result Register returned; null stops observing. */
typedef void(CDECL *ZlhubRegisterObserver)(void *context, uint32_t item, uint32_t result);
ZLSIM_HUB_API void ZlhubSetRegisterObserver(ZlhubRegisterObserver observer, void *context);

#ifdef __cplusplus
}
#endif
