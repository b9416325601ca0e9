// The start-up chain of group 0x0E, VRM settings: load-line calibration, power phase control.
#pragma once

#include "framework/items.h"

// Slots of the objects this chain builds, in link order.
enum VrmSlot : uint32_t { VRM_SLOT_HEADER, VRM_SLOT_COUNT };

extern C_ITEM *g_vrmSlots[VRM_SLOT_COUNT];
extern const Chain kVrmChain;
