// The start-up chain of group 0x03, CPU overclocking: ratios, BCLK, CPU and PCH voltages, DRAM power-management voltages.
#pragma once

#include "framework/items.h"

// Slots of the objects this chain builds, in link order.
enum CpuSlot : uint32_t {
    CPU_SLOT_HEADER,
    CPU_SLOT_COUNT
};

extern C_ITEM *g_cpuSlots[CPU_SLOT_COUNT];
extern const Chain kCpuChain;
