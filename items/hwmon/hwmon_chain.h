// The start-up chain of group 0x06, hardware monitor: temperatures, fan speeds, voltages.
#pragma once

#include "framework/items.h"

// Slots of the objects this chain builds, in link order.
enum HwmonSlot : uint32_t { HWMON_SLOT_HEADER, HWMON_SLOT_COUNT };

extern C_ITEM *g_hwmonSlots[HWMON_SLOT_COUNT];
extern const Chain kHwmonChain;
