#include "items/cpu/cpu_chain.h"

C_ITEM *g_cpuSlots[CPU_SLOT_COUNT];

namespace {

constexpr ChainLink kLinks[] = {
    ItemLink<g_cpuSlots, CPU_SLOT_HEADER, C_CONSTANT_ITEM>(GroupHeader(0x03, 0x0)),
};

} // namespace

constinit const Chain kCpuChain = MakeChain(kLinks);
