// What zlrecord.dll offers the recording proxies ZLIO.dll and ZLHUB.dll: the one recording of the
// process, which both write through so that their records interleave in the order the calls
// happened and the driver proxy's export table stays the driver's own. Plain C types only: the
// proxies carry no C or C++ runtime of their own. Handles and linear addresses go in as numbers.
#pragma once

#include <stdint.h>

#include "zl/abi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZlrecordApi {
    uint32_t size; // sizeof(ZlrecordApi) of the zlrecord.dll that answered

    void(CDECL *getPortVal)(uint16_t port, uint8_t size, uint32_t result, const uint32_t *value);
    void(CDECL *setPortVal)(uint16_t port, uint32_t value, uint8_t size, uint32_t result);
    void(CDECL *beforeSetPortValReg)(const uint32_t *registers);
    void(CDECL *setPortValReg)(uint16_t port, uint32_t value, uint8_t size, const uint32_t *registers,
                               uint32_t result);
    void(CDECL *mapPhysToLin)(uint64_t phys, uint32_t length, const void *linear, uint64_t handle);
    void(CDECL *beforeUnmap)(uint64_t handle, const void *linear);
    void(CDECL *unmap)(uint64_t handle, uint32_t result);
    void(CDECL *allocatePhysMemory)(uint32_t size, uint64_t phys, uint64_t handle);
    void(CDECL *freePhysMemory)(uint64_t handle, uint32_t result);
    void(CDECL *readMsr)(uint32_t msr, uint32_t result, const uint64_t *value);
    void(CDECL *writeMsr)(uint32_t msr, const uint64_t *value, uint32_t result);
    void(CDECL *callback)(const uint8_t *record17, uint32_t result);

    void(CDECL *registerItem)(uint32_t item, uint32_t result);
    void(CDECL *describe)(uint32_t item, const void *descriptor);
    void(CDECL *itemCall)(const char *which, uint32_t item, int start, const void *status);
    // A note of the proxy's own: {"note": note, "item": item}.
    void(CDECL *note)(const char *note, uint32_t item);
} ZlrecordApi;

// The recording of this process, whose file (named by ZL_RECORD, else zlrecord-PID.jsonl in the
// current folder) is made at the first call recorded. Never null: when the file cannot be made, the
// answer's functions record nothing, and a message says why on stderr and through
// OutputDebugStringA. `proxy` names the first caller for that message.
typedef const ZlrecordApi *(CDECL *ZlrecordInterfaceEntry)(const char *proxy);

#ifdef __cplusplus
}
#endif
