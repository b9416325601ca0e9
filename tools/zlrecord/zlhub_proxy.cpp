// The recording ZLHUB.dll: put in place of the host framework's library, its Register hands the
// real one (ZLHUB.real.dll beside it, or the path in ZL_RECORD_ZLHUB) entry points of its own, which
// record each describe, get and set around the plug-in's own, so that the recording shows which
// host call caused which driver calls. The entry points are a fixed pool of thunks, one set a
// registration; registrations beyond the pool are forwarded unwrapped, with a note.
//
// The simulated host's registry exports (ZlhubCount, ZlhubEntryAt, ZlhubClear, which zlhub.exe
// reads) are passed to the real library when it has them, so that our host works behind the proxy.
// They are functions rather than forwarders in the export table: a forwarder names its library up
// to a dot, and "ZLHUB.real" cannot be named so (one loader looks for a file "ZLHUB.real", another
// cuts the name at its first dot).
#include <windows.h>

#include <utility>

#define ZLHUB_API
#include "tools/zlrecord/ProxyLoad.h"
#include "zl/zlhub.h"

namespace {

constexpr const char *kProxy = "ZLHUB.dll";
constexpr uint32_t kPool = 1024;

struct Registration {
    DescribeEntry describe;
    ItemEntry get;
    ItemEntry set;
};

decltype(&Register) g_realRegister;
uint32_t(CDECL *g_realCount)();
int(CDECL *g_realEntryAt)(uint32_t, DescribeEntry *, ItemEntry *, ItemEntry *);
void(CDECL *g_realClear)();
const ZlrecordApi *g_record;
HMODULE g_realModule;
Registration g_registrations[kPool];
LONG g_count;

template <uint32_t N> void CDECL describeThunk(ItemDescriptor *out)
{
    g_registrations[N].describe(out);
    g_record->describe(N, out);
}

template <uint32_t N> ItemStatus *CDECL getThunk(ItemStatus *status)
{
    g_record->itemCall("get", N, 1, status);
    ItemStatus *const answer = g_registrations[N].get(status);
    g_record->itemCall("get", N, 0, status);
    return answer;
}

template <uint32_t N> ItemStatus *CDECL setThunk(ItemStatus *status)
{
    g_record->itemCall("set", N, 1, status);
    ItemStatus *const answer = g_registrations[N].set(status);
    g_record->itemCall("set", N, 0, status);
    return answer;
}

template <uint32_t... N> struct Thunks {
    static constexpr DescribeEntry describe[] = {&describeThunk<N>...};
    static constexpr ItemEntry get[] = {&getThunk<N>...};
    static constexpr ItemEntry set[] = {&setThunk<N>...};
};

template <typename Sequence> struct PoolOf;
template <uint32_t... N> struct PoolOf<std::integer_sequence<uint32_t, N...>> {
    using type = Thunks<N...>;
};
using Pool = PoolOf<std::make_integer_sequence<uint32_t, kPool>>::type;

bool attach(HMODULE self)
{
    const HMODULE real = ZlProxy::loadReal(self, kProxy, "ZL_RECORD_ZLHUB", "ZLHUB.real.dll");
    if (real == nullptr)
        return false;
    g_realRegister = ZlProxy::entryAs<decltype(&Register)>(ZlProxy::realEntry(real, kProxy, "Register"));
    if (g_realRegister != nullptr)
        g_record = ZlProxy::loadRecording(self, kProxy);
    if (g_realRegister == nullptr || g_record == nullptr) {
        FreeLibrary(real);
        return false;
    }
    g_realModule = real;
    // The simulated host's registry, when the real library is the simulator's.
    g_realCount = ZlProxy::entryAs<decltype(g_realCount)>(GetProcAddress(real, "ZlhubCount"));
    g_realEntryAt = ZlProxy::entryAs<decltype(g_realEntryAt)>(GetProcAddress(real, "ZlhubEntryAt"));
    g_realClear = ZlProxy::entryAs<decltype(g_realClear)>(GetProcAddress(real, "ZlhubClear"));
    return true;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved)
{
    return ZlProxy::dllMain(self, reason, reserved, g_realModule, attach);
}

extern "C" uint32_t STDCALL Register(DescribeEntry describe, ItemEntry get, ItemEntry set)
{
    const uint32_t item = static_cast<uint32_t>(InterlockedIncrement(&g_count) - 1);
    if (item >= kPool) {
        const uint32_t result = g_realRegister(describe, get, set);
        g_record->note("unwrapped", item);
        g_record->registerItem(item, result);
        return result;
    }
    g_registrations[item] = Registration{describe, get, set};
    // A null entry stays null: the host sees what the plug-in handed over.
    const uint32_t result = g_realRegister(describe != nullptr ? Pool::describe[item] : nullptr,
                                           get != nullptr ? Pool::get[item] : nullptr,
                                           set != nullptr ? Pool::set[item] : nullptr);
    g_record->registerItem(item, result);
    return result;
}

extern "C" uint32_t CDECL ZlhubCount()
{
    return g_realCount != nullptr ? g_realCount() : 0;
}

extern "C" int CDECL ZlhubEntryAt(uint32_t index, DescribeEntry *describe, ItemEntry *get, ItemEntry *set)
{
    return g_realEntryAt != nullptr ? g_realEntryAt(index, describe, get, set) : 0;
}

// The host forgets its registrations: the next Register is registration 0 again, as it is the
// host's entry 0, and the pool's thunks serve the new registrations.
extern "C" void CDECL ZlhubClear()
{
    if (g_realClear != nullptr)
        g_realClear();
    InterlockedExchange(&g_count, 0);
}
