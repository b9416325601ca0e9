#include "items/hwmon/hwmon_chain.h"

C_ITEM *g_hwmonSlots[HWMON_SLOT_COUNT];

namespace {

constexpr ChainLink kLinks[] = {
    ItemLink<g_hwmonSlots, HWMON_SLOT_HEADER, C_CONSTANT_ITEM>(GroupHeader(0x06, 0x3)),
};

} // namespace

constinit const Chain kHwmonChain = MakeChain(kLinks);
