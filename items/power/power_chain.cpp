#include "items/power/power_chain.h"

C_ITEM *g_powerSlots[POWER_SLOT_COUNT];

namespace {

constexpr ChainLink kLinks[] = {
    ItemLink<g_powerSlots, POWER_SLOT_HEADER, C_CONSTANT_ITEM>(GroupHeader(0x0B, 0x3)),
};

} // namespace

constinit const Chain kPowerChain = MakeChain(kLinks);
