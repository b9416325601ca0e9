// The start-up chain of group 0x09, performance profile.
#pragma once

#include "framework/items.h"

// Slots of the objects this chain builds, in link order.
enum ProfileSlot : uint32_t { PROFILE_SLOT_HEADER, PROFILE_SLOT_COUNT };

extern C_ITEM *g_profileSlots[PROFILE_SLOT_COUNT];
extern const Chain kProfileChain;
