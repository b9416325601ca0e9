// The hardware-access driver library ZLIO (ZLIO.dll, libzlio.so).
//
// Results other than those of MapPhysToLin and AllocatePhysMemory are non-zero
// on success and the libraries do not examine them.
#pragma once

#include "zl/abi.h"

#ifndef ZLIO_API
#define ZLIO_API ZL_IMPORT
#endif

// The register block of an SMI-raising port write: the general registers the
// processor holds when the write reaches the SMI command port.
typedef struct {
    uint32_t v[7];
} ZlioRegs;

// The record handed to the flash library's progress callback.
#pragma pack(push, 1)
typedef struct {
    uint32_t dataBuffer;
    uint32_t offset;
    uint32_t length;
    uint32_t checksum;
    uint8_t code;
} ProgressRecord;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ZlioRegs) == 28, "seven 32-bit register values");
static_assert(sizeof(ProgressRecord) == 17, "the progress record is 17 bytes, packed");
extern "C" {
#endif

ZLIO_API uint32_t STDCALL GetPortVal(uint16_t port, uint32_t *value, uint8_t size);
ZLIO_API uint32_t STDCALL SetPortVal(uint16_t port, uint32_t value, uint8_t size);
ZLIO_API uint32_t STDCALL SetPortValReg(uint16_t port, uint32_t value, uint8_t size, ZlioRegs regs);
ZLIO_API void *STDCALL MapPhysToLin(PHYS phys, uint32_t length, HANDLE *handle);
ZLIO_API uint32_t STDCALL UnmapPhysicalMemory(HANDLE handle, void *linear);
ZLIO_API PHYS STDCALL AllocatePhysMemory(uint32_t size, HANDLE *handle);
ZLIO_API uint32_t STDCALL FreePhysMemory(HANDLE handle);
ZLIO_API uint32_t STDCALL ZLIO_ReadMSR(uint32_t msr, uint64_t *value);
ZLIO_API uint32_t STDCALL ZLIO_WriteMSR(uint32_t msr, const uint64_t *value);
ZLIO_API uint32_t CDECL SEG32_CALLBACK(uintptr_t callback, ProgressRecord record);

#if !defined(_WIN32)
// The simulated processor's CPUID; the Windows build executes the instruction.
ZLIO_API void STDCALL ZlioCpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);
#endif

#ifdef __cplusplus
}
#endif
