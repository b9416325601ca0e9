// The ZLIO driver library over the simulated board. Every call goes to the board's driver view
// (fault injector, access log, models); a failed call returns 0 (null for MapPhysToLin) and leaves
// the caller's destination as it was.
//
// SEG32_CALLBACK(callback, record) calls `void CDECL callback(ProgressRecord record)` with the 17-byte
// record by value and returns 1; a callback of 0 calls nothing and returns 0.
//
// A tool that records the calls (zlhub --record) sets an observer, which sees each call after it
// (and before an SMI or an unmapping) with its arguments and what came back.
#define ZLIO_API ZL_EXPORT
#define ZLSIM_API ZL_EXPORT
#include "zl/zlio.h"
#include "zlsim/observer.h"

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

// The observer of the process's calls; its functions are null while nobody observes.
ZlsimCallObserver observer{};

// Calls the observer's `function` with its context, when it has one.
template <typename Function, typename... Arguments> void notify(Function function, Arguments... arguments)
{
    if (function != nullptr)
        function(observer.context, arguments...);
}

} // namespace

extern "C" {

ZL_EXPORT uint32_t STDCALL GetPortVal(uint16_t port, uint32_t *value, uint8_t size)
{
    std::optional<uint32_t> read;
    if (value != nullptr)
        read = driver().readPort(port, size);
    if (read)
        *value = *read;
    const uint32_t result = read ? 1 : 0;
    notify(observer.getPortVal, port, size, result, read ? value : nullptr);
    return result;
}

ZL_EXPORT uint32_t STDCALL SetPortVal(uint16_t port, uint32_t value, uint8_t size)
{
    const uint32_t result = driver().writePort(port, size, value) ? 1 : 0;
    notify(observer.setPortVal, port, value, size, result);
    return result;
}

ZL_EXPORT uint32_t STDCALL SetPortValReg(uint16_t port, uint32_t value, uint8_t size, ZlioRegs regs)
{
    sim::SmiRegisters registers;
    static_assert(sizeof registers.value == sizeof regs.v);
    std::memcpy(registers.value.data(), regs.v, sizeof regs.v);
    notify(observer.beforeSetPortValReg, static_cast<const uint32_t *>(regs.v));
    const uint32_t result = driver().writePortWithRegisters(port, size, value, registers) ? 1 : 0;
    // The words as the caller passed them: the handler's changes to its copy do not reach the caller.
    notify(observer.setPortValReg, port, value, size, static_cast<const uint32_t *>(regs.v), result);
    return result;
}

ZL_EXPORT void *STDCALL MapPhysToLin(PHYS phys, uint32_t length, HANDLE *handle)
{
    std::optional<sim::DriverAccess::Mapping> m;
    if (handle != nullptr)
        m = driver().map(phys, length);
    if (m)
        *handle = toHandle(m->handle);
    void *linear = m ? m->linear : nullptr;
    notify(observer.mapPhysToLin, uint64_t(phys), length, static_cast<const void *>(linear),
           m ? m->handle : uint64_t(0));
    return linear;
}

ZL_EXPORT uint32_t STDCALL UnmapPhysicalMemory(HANDLE handle, void *linear)
{
    notify(observer.beforeUnmap, fromHandle(handle), static_cast<const void *>(linear));
    const uint32_t result = driver().unmap(fromHandle(handle), linear) ? 1 : 0;
    notify(observer.unmap, fromHandle(handle), result);
    return result;
}

ZL_EXPORT PHYS STDCALL AllocatePhysMemory(uint32_t size, HANDLE *handle)
{
    std::optional<sim::DriverAccess::Block> block;
    if (handle != nullptr)
        block = driver().allocate(size);
    if (block)
        *handle = toHandle(block->handle);
    notify(observer.allocatePhysMemory, size, block ? block->phys : uint64_t(0),
           block ? block->handle : uint64_t(0));
    return block ? PHYS(block->phys) : PHYS(0);
}

ZL_EXPORT uint32_t STDCALL FreePhysMemory(HANDLE handle)
{
    const uint32_t result = driver().free(fromHandle(handle)) ? 1 : 0;
    notify(observer.freePhysMemory, fromHandle(handle), result);
    return result;
}

ZL_EXPORT uint32_t STDCALL ZLIO_ReadMSR(uint32_t msr, uint64_t *value)
{
    std::optional<uint64_t> read;
    if (value != nullptr)
        read = driver().readMsr(msr);
    if (read)
        *value = *read;
    const uint32_t result = read ? 1 : 0;
    notify(observer.readMsr, msr, result, static_cast<const uint64_t *>(read ? value : nullptr));
    return result;
}

ZL_EXPORT uint32_t STDCALL ZLIO_WriteMSR(uint32_t msr, const uint64_t *value)
{
    const uint32_t result = value != nullptr && driver().writeMsr(msr, *value) ? 1 : 0;
    notify(observer.writeMsr, msr, value, result);
    return result;
}

ZL_EXPORT uint32_t CDECL SEG32_CALLBACK(uintptr_t callback, ProgressRecord record)
{
    uint32_t result = 0;
    if (callback != 0) {
        reinterpret_cast<ProgressCallback>(callback)(record);
        result = 1;
    }
    uint8_t bytes[sizeof record];
    std::memcpy(bytes, &record, sizeof record);
    notify(observer.callback, static_cast<const uint8_t *>(bytes), result);
    return result;
}

#if !defined(_WIN32)
ZL_EXPORT void STDCALL ZlioCpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4])
{
    if (regs == nullptr)
        return;
    sim::Cpuid::Registers answer = driver().cpuid(leaf, subleaf);
    std::memcpy(regs, answer.data(), sizeof answer);
    notify(observer.cpuid, leaf, subleaf, static_cast<const uint32_t *>(regs));
}
#endif

ZL_EXPORT void ZlsimSetCallObserver(const ZlsimCallObserver *given)
{
    observer = given != nullptr ? *given : ZlsimCallObserver{};
}

} // extern "C"
