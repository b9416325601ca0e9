#include "items/setup/vrm_chain.h"

C_ITEM *g_vrmSlots[VRM_SLOT_COUNT];

namespace {

constexpr ChainLink kLinks[] = {
    ItemLink<g_vrmSlots, VRM_SLOT_HEADER, C_CONSTANT_ITEM>(GroupHeader(0x0E, 0x3)),
};

} // namespace

constinit const Chain kVrmChain = MakeChain(kLinks);
