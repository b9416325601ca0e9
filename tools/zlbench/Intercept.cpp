/*
 * Stands between the library's objects and the functions they call, forwarding each call unchanged
 * while adding its time or its compared bytes to one shared set of counters. The wrappers for
 * driver and kernel32 functions hold an Outside object for the length of the call; the comparison
 * wrapper counts bytes and takes no time. A caller clears the counters with reset(), lets the
 * library run, then reads them with counters().
 */
#include "tools/zlbench/Intercept.h"

#include "flash/records.h"
#include "flash/transport.h"
#include "zl/kernel32.h"
#include "zl/zlio.h"

#include <chrono>
#include <cstring>

namespace zlbench {

namespace Intercept {

namespace {

// Updated without a lock, so the counts rely on the wrapped calls coming from one thread at a
// time.
Counters g_counters;

// Times one call into the driver or kernel32, whatever it returns.
class Outside {
  public:
    // The interval is the object's lifetime, so it must be the first local of a wrapper. Nested
    // objects would each add their whole interval, counting the inner time twice.
    Outside() : start_(std::chrono::steady_clock::now()) {}
    ~Outside()
    {
        // The clock is read before the counters are touched, which leaves the bookkeeping outside
        // the interval; untimedNanosecondsPerCall() measures that remainder.
        auto spent = std::chrono::steady_clock::now() - start_;
        g_counters.outsideNanoseconds += uint64_t(std::chrono::nanoseconds(spent).count());
        g_counters.outsideCalls++;
    }
    // A copy would add the same interval a second time when destroyed.
    Outside(const Outside &) = delete;
    Outside &operator=(const Outside &) = delete;

  private:
    std::chrono::steady_clock::time_point start_;
};

// Whether either side lies in the library's mapped flash window; the wrapped
// comparison runs thousands of times an update, so the window is looked up once.
bool eitherInFlashWindow(const void *a, const void *b)
{
    // While no window is mapped the pointer is null and no comparison counts as one against the
    // flash.
    const uint8_t *window = CurrentFlashContext().window;
    if (window == nullptr)
        return false;
    auto in = [window](const void *p) {
        const uint8_t *at = static_cast<const uint8_t *>(p);
        return at >= window && at < window + FLASH_SIZE;
    };
    return in(a) || in(b);
}

GetSystemFirmwareTableFn g_firmwareTable;

uint32_t STDCALL timedFirmwareTable(uint32_t provider, uint32_t id, void *buffer, uint32_t size)
{
    Outside timed;
    return g_firmwareTable(provider, id, buffer, size);
}

} // namespace

void reset()
{
    g_counters = {};
}

Counters counters()
{
    return g_counters;
}

double untimedNanosecondsPerCall()
{
    // The least of a few rounds: a round the system interrupted reads high.
    constexpr unsigned kCalls = 20000;
    constexpr unsigned kRounds = 5;
    // The trial calls below go through the same counters as real ones, so the values are set aside
    // here and put back at the end.
    const Counters kept = g_counters;
    double least = 0;
    for (unsigned round = 0; round < kRounds; round++) {
        g_counters = {};
        const auto start = std::chrono::steady_clock::now();
        for (unsigned i = 0; i < kCalls; i++) {
            Outside timed;
            // An empty statement that the compiler must assume touches memory, so it cannot merge
            // the counter updates of successive turns or drop the loop's work.
            asm volatile("" ::: "memory");
        }
        const auto spent = std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count();
        // The whole loop's time less what the objects recorded for themselves, per call: 1,200,000
        // ns spent with 400,000 ns recorded gives 800,000 / 20,000 = 40 ns. The loop's own small
        // cost is included.
        const double untimed = (double(spent) - double(g_counters.outsideNanoseconds)) / kCalls;
        if (round == 0 || untimed < least)
            least = untimed;
    }
    g_counters = kept;
    return least > 0 ? least : 0;
}

} // namespace Intercept

// The link sends the library objects' calls to the __wrap_ functions; __real_ is the function
// itself.
extern "C" {

// C linkage keeps these names unmangled even inside the namespace, as the linker matches them by
// spelling alone. Nothing checks a declaration against the real function, so parameters and
// calling convention must be kept in step by hand.
uint32_t STDCALL __real_GetPortVal(uint16_t port, uint32_t *value, uint8_t size);
uint32_t STDCALL __real_SetPortVal(uint16_t port, uint32_t value, uint8_t size);
uint32_t STDCALL __real_SetPortValReg(uint16_t port, uint32_t value, uint8_t size, ZlioRegs regs);
void *STDCALL __real_MapPhysToLin(PHYS phys, uint32_t length, HANDLE *handle);
uint32_t STDCALL __real_UnmapPhysicalMemory(HANDLE handle, void *linear);
PHYS STDCALL __real_AllocatePhysMemory(uint32_t size, HANDLE *handle);
uint32_t STDCALL __real_FreePhysMemory(HANDLE handle);
uint32_t CDECL __real_SEG32_CALLBACK(uintptr_t callback, ProgressRecord record);
void STDCALL __real_OutputDebugStringA(const char *text);
void STDCALL __real_Sleep(uint32_t ms);
uint32_t STDCALL __real_GetTickCount(void);
HANDLE STDCALL __real_LoadLibraryA(const char *name);
void *STDCALL __real_GetProcAddress(HANDLE module, const char *name);
// CompareBytes(const void *, const void *, uint32_t), a C++ function of the library's objects.
uint32_t __real__Z12CompareBytesPKvS0_j(const void *a, const void *b, uint32_t n);

// The return value is computed before the timer is destroyed, so the whole real call falls inside
// the interval; the wrappers below rely on the same order.
uint32_t STDCALL __wrap_GetPortVal(uint16_t port, uint32_t *value, uint8_t size)
{
    Intercept::Outside timed;
    return __real_GetPortVal(port, value, size);
}

uint32_t STDCALL __wrap_SetPortVal(uint16_t port, uint32_t value, uint8_t size)
{
    Intercept::Outside timed;
    return __real_SetPortVal(port, value, size);
}

uint32_t STDCALL __wrap_SetPortValReg(uint16_t port, uint32_t value, uint8_t size, ZlioRegs regs)
{
    Intercept::Outside timed;
    return __real_SetPortValReg(port, value, size, regs);
}

void *STDCALL __wrap_MapPhysToLin(PHYS phys, uint32_t length, HANDLE *handle)
{
    Intercept::Outside timed;
    return __real_MapPhysToLin(phys, length, handle);
}

uint32_t STDCALL __wrap_UnmapPhysicalMemory(HANDLE handle, void *linear)
{
    Intercept::Outside timed;
    return __real_UnmapPhysicalMemory(handle, linear);
}

PHYS STDCALL __wrap_AllocatePhysMemory(uint32_t size, HANDLE *handle)
{
    Intercept::Outside timed;
    return __real_AllocatePhysMemory(size, handle);
}

uint32_t STDCALL __wrap_FreePhysMemory(HANDLE handle)
{
    Intercept::Outside timed;
    return __real_FreePhysMemory(handle);
}

uint32_t CDECL __wrap_SEG32_CALLBACK(uintptr_t callback, ProgressRecord record)
{
    Intercept::Outside timed;
    return __real_SEG32_CALLBACK(callback, record);
}

void STDCALL __wrap_OutputDebugStringA(const char *text)
{
    Intercept::Outside timed;
    __real_OutputDebugStringA(text);
}

void STDCALL __wrap_Sleep(uint32_t ms)
{
    Intercept::Outside timed;
    __real_Sleep(ms);
}

uint32_t STDCALL __wrap_GetTickCount(void)
{
    Intercept::Outside timed;
    return __real_GetTickCount();
}

HANDLE STDCALL __wrap_LoadLibraryA(const char *name)
{
    Intercept::Outside timed;
    return __real_LoadLibraryA(name);
}

// The firmware-table function is called through the pointer this answers, so the pointer handed
// back is that of a timed stand-in.
void *STDCALL __wrap_GetProcAddress(HANDLE module, const char *name)
{
    Intercept::Outside timed;
    void *found = __real_GetProcAddress(module, name);
    // Other names, and a lookup that found nothing, get the real answer, so the library still sees
    // a missing function as missing.
    if (found != nullptr && name != nullptr && std::strcmp(name, "GetSystemFirmwareTable") == 0) {
        Intercept::g_firmwareTable = reinterpret_cast<GetSystemFirmwareTableFn>(found);
        return reinterpret_cast<void *>(&Intercept::timedFirmwareTable);
    }
    return found;
}

// The name is the __wrap_ prefix followed by the mangled C++ symbol, so a change to the parameter
// types of CompareBytes changes the name needed here and in the link. No Outside object is used
// because comparing is the library's own work and must stay in its time.
uint32_t __wrap__Z12CompareBytesPKvS0_j(const void *a, const void *b, uint32_t n)
{
    uint32_t differsAt = __real__Z12CompareBytesPKvS0_j(a, b, n);
    if (Intercept::eitherInFlashWindow(a, b)) {
        Intercept::g_counters.comparisons++;
        // A result of 0 is taken as equal, so all n bytes were examined; any other is the count up
        // to and including the first difference. With n of 4096, 0 adds 4096 and 17 adds 17.
        Intercept::g_counters.comparedBytes += differsAt != 0 ? differsAt : n;
    }
    return differsAt;
}

} // extern "C"

} // namespace zlbench
