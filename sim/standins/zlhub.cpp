// The host framework's registration library: Register records each item's three entry points in
// call order, for the host program to drive. It knows nothing of the board.
#define ZLHUB_API ZL_EXPORT
#define ZLSIM_HUB_API ZL_EXPORT
#include "zl/zlhub.h"
#include "zlsim/hub_registry.h"
#include "zlsim/observer.h"

#include <vector>

namespace {

struct Registration {
    DescribeEntry describe;
    ItemEntry get;
    ItemEntry set;
};

std::vector<Registration> &registry()
{
    static std::vector<Registration> entries;
    return entries;
}

// Who sees each registration as it happens (a tool recording the plug-in's calls), or null.
ZlhubRegisterObserver registerObserver = nullptr;
void *registerContext = nullptr;

} // namespace

extern "C" {

ZL_EXPORT uint32_t STDCALL Register(DescribeEntry describe, ItemEntry get, ItemEntry set)
{
    registry().push_back({describe, get, set});
    if (registerObserver != nullptr)
        registerObserver(registerContext, uint32_t(registry().size() - 1), 1);
    return 1;
}

ZL_EXPORT void ZlhubSetRegisterObserver(ZlhubRegisterObserver observer, void *context)
{
    registerObserver = observer;
    registerContext = context;
}

ZL_EXPORT uint32_t ZlhubCount(void)
{
    return uint32_t(registry().size());
}

ZL_EXPORT int ZlhubEntryAt(uint32_t index, DescribeEntry *describe, ItemEntry *get, ItemEntry *set)
{
    if (index >= registry().size())
        return 0;
    const Registration &r = registry()[index];
    if (describe != nullptr)
        *describe = r.describe;
    if (get != nullptr)
        *get = r.get;
    if (set != nullptr)
        *set = r.set;
    return 1;
}

ZL_EXPORT void ZlhubClear(void)
{
    registry().clear();
}

} // extern "C"
