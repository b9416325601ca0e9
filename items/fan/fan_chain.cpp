#include "items/fan/fan_chain.h"

C_ITEM *g_fanSlots[FAN_SLOT_COUNT];

namespace {

constexpr ChainLink kLinks[] = {
    ItemLink<g_fanSlots, FAN_SLOT_HEADER, C_CONSTANT_ITEM>(GroupHeader(0x04, 0x18)),
};

} // namespace

constinit const Chain kFanChain = MakeChain(kLinks);
