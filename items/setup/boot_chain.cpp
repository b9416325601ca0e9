#include "items/setup/boot_chain.h"

C_ITEM *g_bootSlots[BOOT_SLOT_COUNT];

namespace {

constexpr ChainLink kLinks[] = {
    ItemLink<g_bootSlots, BOOT_SLOT_HEADER, C_CONSTANT_ITEM>(GroupHeader(0x10, 0x0)),
};

} // namespace

constinit const Chain kBootChain = MakeChain(kLinks);
