// The ZLIO driver library over the simulated board. Every call goes to the board's driver view
// (fault injector, access log, models); a failed call returns 0 (null for MapPhysToLin) and leaves
// the caller's destination as it was.
//
// SEG32_CALLBACK(callback, record) calls `void CDECL callback(ProgressRecord record)` with the 17-byte
// record by value and returns 1; a callback of 0 calls nothing and returns 0.
#define ZLIO_API ZL_EXPORT
#include "zl/zlio.h"

#include <cstring>

#include "sim/standins/BoardInstance.h"

namespace {

sim::DriverAccess &driver()
{
    return sim::board().driver();
}

// Handles travel through a pointer-sized slot; the board's handles are small counters.
HANDLE toHandle(uint64_t handle)
{
    return reinterpret_cast<HANDLE>(uintptr_t(handle));
}

uint64_t fromHandle(HANDLE handle)
{
    return reinterpret_cast<uintptr_t>(handle);
}

using ProgressCallback = void(CDECL *)(ProgressRecord record);

} // namespace

extern "C" {

ZL_EXPORT uint32_t STDCALL GetPortVal(uint16_t port, uint32_t *value, uint8_t size)
{
    if (value == nullptr)
        return 0;
    std::optional<uint32_t> read = driver().readPort(port, size);
    if (!read)
        return 0;
    *value = *read;
    return 1;
}

ZL_EXPORT uint32_t STDCALL SetPortVal(uint16_t port, uint32_t value, uint8_t size)
{
    return driver().writePort(port, size, value) ? 1 : 0;
}

ZL_EXPORT uint32_t STDCALL SetPortValReg(uint16_t port, uint32_t value, uint8_t size, ZlioRegs regs)
{
    sim::SmiRegisters registers;
    static_assert(sizeof registers.value == sizeof regs.v);
    std::memcpy(registers.value.data(), regs.v, sizeof regs.v);
    return driver().writePortWithRegisters(port, size, value, registers) ? 1 : 0;
}

ZL_EXPORT void *STDCALL MapPhysToLin(PHYS phys, uint32_t length, HANDLE *handle)
{
    if (handle == nullptr)
        return nullptr;
    std::optional<sim::DriverAccess::Mapping> m = driver().map(phys, length);
    if (!m)
        return nullptr;
    *handle = toHandle(m->handle);
    return m->linear;
}

ZL_EXPORT uint32_t STDCALL UnmapPhysicalMemory(HANDLE handle, void *linear)
{
    return driver().unmap(fromHandle(handle), linear) ? 1 : 0;
}

ZL_EXPORT PHYS STDCALL AllocatePhysMemory(uint32_t size, HANDLE *handle)
{
    if (handle == nullptr)
        return 0;
    std::optional<sim::DriverAccess::Block> block = driver().allocate(size);
    if (!block)
        return 0;
    *handle = toHandle(block->handle);
    return PHYS(block->phys);
}

ZL_EXPORT uint32_t STDCALL FreePhysMemory(HANDLE handle)
{
    return driver().free(fromHandle(handle)) ? 1 : 0;
}

ZL_EXPORT uint32_t STDCALL ZLIO_ReadMSR(uint32_t msr, uint64_t *value)
{
    if (value == nullptr)
        return 0;
    std::optional<uint64_t> read = driver().readMsr(msr);
    if (!read)
        return 0;
    *value = *read;
    return 1;
}

ZL_EXPORT uint32_t STDCALL ZLIO_WriteMSR(uint32_t msr, const uint64_t *value)
{
    if (value == nullptr)
        return 0;
    return driver().writeMsr(msr, *value) ? 1 : 0;
}

ZL_EXPORT uint32_t CDECL SEG32_CALLBACK(uintptr_t callback, ProgressRecord record)
{
    if (callback == 0)
        return 0;
    reinterpret_cast<ProgressCallback>(callback)(record);
    return 1;
}

#if !defined(_WIN32)
ZL_EXPORT void STDCALL ZlioCpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4])
{
    if (regs == nullptr)
        return;
    sim::Cpuid::Registers answer = driver().cpuid(leaf, subleaf);
    std::memcpy(regs, answer.data(), sizeof answer);
}
#endif

} // extern "C"
