// The recording ZLIO.dll: put in place of the installed driver library, it loads the real one
// (ZLIO.real.dll beside it, or the path in ZL_RECORD_ZLIO), forwards every call unchanged and has
// zlrecord.dll record it. Its exports are the driver's, no more (ZLIO.def). Without the real
// library it refuses to load, so that it never answers for a board it does not reach.
#include <windows.h>

#define ZLIO_API
#include "tools/zlrecord/ProxyLoad.h"
#include "zl/zlio.h"

namespace {

struct RealZlio {
    decltype(&GetPortVal) getPortVal;
    decltype(&SetPortVal) setPortVal;
    decltype(&SetPortValReg) setPortValReg;
    decltype(&MapPhysToLin) mapPhysToLin;
    decltype(&UnmapPhysicalMemory) unmapPhysicalMemory;
    decltype(&AllocatePhysMemory) allocatePhysMemory;
    decltype(&FreePhysMemory) freePhysMemory;
    decltype(&ZLIO_ReadMSR) readMsr;
    decltype(&ZLIO_WriteMSR) writeMsr;
    decltype(&SEG32_CALLBACK) callback;
};

RealZlio g_real;
const ZlrecordApi *g_record;
HMODULE g_realModule;

constexpr const char *kProxy = "ZLIO.dll";

template <typename Entry> bool find(HMODULE real, Entry &entry, const char *name)
{
    entry = ZlProxy::entryAs<Entry>(ZlProxy::realEntry(real, kProxy, name));
    return entry != nullptr;
}

bool attach(HMODULE self)
{
    const HMODULE real = ZlProxy::loadReal(self, kProxy, "ZL_RECORD_ZLIO", "ZLIO.real.dll");
    if (real == nullptr)
        return false;
    const bool complete =
        find(real, g_real.getPortVal, "GetPortVal") && find(real, g_real.setPortVal, "SetPortVal") &&
        find(real, g_real.setPortValReg, "SetPortValReg") &&
        find(real, g_real.mapPhysToLin, "MapPhysToLin") &&
        find(real, g_real.unmapPhysicalMemory, "UnmapPhysicalMemory") &&
        find(real, g_real.allocatePhysMemory, "AllocatePhysMemory") &&
        find(real, g_real.freePhysMemory, "FreePhysMemory") && find(real, g_real.readMsr, "ZLIO_ReadMSR") &&
        find(real, g_real.writeMsr, "ZLIO_WriteMSR") && find(real, g_real.callback, "SEG32_CALLBACK");
    if (complete)
        g_record = ZlProxy::loadRecording(self, kProxy);
    if (!complete || g_record == nullptr) {
        FreeLibrary(real);
        return false;
    }
    g_realModule = real;
    return true;
}

uint64_t number(const void *handle)
{
    return reinterpret_cast<uintptr_t>(handle);
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved)
{
    return ZlProxy::dllMain(self, reason, reserved, g_realModule, attach);
}

extern "C" {

uint32_t STDCALL GetPortVal(uint16_t port, uint32_t *value, uint8_t size)
{
    const uint32_t result = g_real.getPortVal(port, value, size);
    g_record->getPortVal(port, size, result, value);
    return result;
}

uint32_t STDCALL SetPortVal(uint16_t port, uint32_t value, uint8_t size)
{
    const uint32_t result = g_real.setPortVal(port, value, size);
    g_record->setPortVal(port, value, size, result);
    return result;
}

uint32_t STDCALL SetPortValReg(uint16_t port, uint32_t value, uint8_t size, ZlioRegs regs)
{
    // The registers as passed: the handler's answers are in the buffers they point to.
    const ZlioRegs passed = regs;
    g_record->beforeSetPortValReg(passed.v);
    const uint32_t result = g_real.setPortValReg(port, value, size, regs);
    g_record->setPortValReg(port, value, size, passed.v, result);
    return result;
}

void *STDCALL MapPhysToLin(PHYS phys, uint32_t length, HANDLE *handle)
{
    void *const linear = g_real.mapPhysToLin(phys, length, handle);
    g_record->mapPhysToLin(phys, length, linear,
                           linear != nullptr && handle != nullptr ? number(*handle) : 0);
    return linear;
}

uint32_t STDCALL UnmapPhysicalMemory(HANDLE handle, void *linear)
{
    g_record->beforeUnmap(number(handle), linear);
    const uint32_t result = g_real.unmapPhysicalMemory(handle, linear);
    g_record->unmap(number(handle), result);
    return result;
}

PHYS STDCALL AllocatePhysMemory(uint32_t size, HANDLE *handle)
{
    const PHYS phys = g_real.allocatePhysMemory(size, handle);
    g_record->allocatePhysMemory(size, phys, phys != 0 && handle != nullptr ? number(*handle) : 0);
    return phys;
}

uint32_t STDCALL FreePhysMemory(HANDLE handle)
{
    const uint32_t result = g_real.freePhysMemory(handle);
    g_record->freePhysMemory(number(handle), result);
    return result;
}

uint32_t STDCALL ZLIO_ReadMSR(uint32_t msr, uint64_t *value)
{
    const uint32_t result = g_real.readMsr(msr, value);
    g_record->readMsr(msr, result, value);
    return result;
}

uint32_t STDCALL ZLIO_WriteMSR(uint32_t msr, const uint64_t *value)
{
    const uint32_t result = g_real.writeMsr(msr, value);
    g_record->writeMsr(msr, value, result);
    return result;
}

uint32_t CDECL SEG32_CALLBACK(uintptr_t callback, ProgressRecord record)
{
    const ProgressRecord passed = record;
    const uint32_t result = g_real.callback(callback, record);
    g_record->callback(reinterpret_cast<const uint8_t *>(&passed), result);
    return result;
}

} // extern "C"
