// The start-up chain of group 0x04, fan control.
#pragma once

#include "framework/items.h"

// Slots of the objects this chain builds, in link order.
enum FanSlot : uint32_t {
    FAN_SLOT_HEADER,
    FAN_SLOT_CPU_FAN,
    FAN_SLOT_SYS_FAN,
    FAN_SLOT_AUX1_FAN,
    FAN_SLOT_AUX2_FAN,
    FAN_SLOT_AUX3_FAN,
    FAN_SLOT_AUX4_FAN,
    FAN_SLOT_COUNT
};

extern C_ITEM *g_fanSlots[FAN_SLOT_COUNT];
extern const Chain kFanChain;
