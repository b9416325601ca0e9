// The start-up chain of group 0x10, boot options.
#pragma once

#include "framework/items.h"

// Slots of the objects this chain builds, in link order.
enum BootSlot : uint32_t { BOOT_SLOT_HEADER, BOOT_SLOT_COUNT };

extern C_ITEM *g_bootSlots[BOOT_SLOT_COUNT];
extern const Chain kBootChain;
