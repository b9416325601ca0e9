// The start-up chain of group 0x11, watchdog timer.
#pragma once

#include "framework/items.h"

// Slots of the objects this chain builds, in link order.
enum WatchdogSlot : uint32_t { WATCHDOG_SLOT_HEADER, WATCHDOG_SLOT_COUNT };

extern C_ITEM *g_watchdogSlots[WATCHDOG_SLOT_COUNT];
extern const Chain kWatchdogChain;
