#include "items/power/profile_chain.h"

C_ITEM *g_profileSlots[PROFILE_SLOT_COUNT];

namespace {

constexpr ChainLink kLinks[] = {
    ItemLink<g_profileSlots, PROFILE_SLOT_HEADER, C_CONSTANT_ITEM>(GroupHeader(0x09, 0x1)),
};

} // namespace

constinit const Chain kProfileChain = MakeChain(kLinks);
