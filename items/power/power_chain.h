// The start-up chain of group 0x0B, power management: turbo profile, C-states, SpeedStep, ASPM, hot plug,
// package power.
#pragma once

#include "framework/items.h"

// Slots of the objects this chain builds, in link order.
enum PowerSlot : uint32_t { POWER_SLOT_HEADER, POWER_SLOT_COUNT };

extern C_ITEM *g_powerSlots[POWER_SLOT_COUNT];
extern const Chain kPowerChain;
