// The start-up chain of group 0x04, fan control.
#pragma once

#include "framework/items.h"

// Slots of the objects this chain builds, in link order.
enum FanSlot : uint32_t {
    FAN_SLOT_HEADER,
    // The BIOS's fan control setting of each header.
    FAN_SLOT_CPU_FAN,
    FAN_SLOT_SYS_FAN,
    FAN_SLOT_AUX1_FAN,
    FAN_SLOT_AUX2_FAN,
    FAN_SLOT_AUX3_FAN,
    FAN_SLOT_AUX4_FAN,
    // Each header's DC/PWM mode.
    FAN_SLOT_CPU_FAN_MODE,
    FAN_SLOT_SYS_FAN_MODE,
    FAN_SLOT_AUX1_FAN_MODE,
    FAN_SLOT_AUX2_FAN_MODE,
    FAN_SLOT_AUX3_FAN_MODE,
    FAN_SLOT_AUX4_FAN_MODE,
    // The low-speed control switches (the AIO pump's header has none).
    FAN_SLOT_CPU_LOW_SPEED,
    FAN_SLOT_SYS_LOW_SPEED,
    FAN_SLOT_AUX1_LOW_SPEED,
    FAN_SLOT_AUX2_LOW_SPEED,
    FAN_SLOT_AUX4_LOW_SPEED,
    // The temperatures the fans follow.
    FAN_SLOT_SIO_FAN_SOURCE,
    FAN_SLOT_MULTI_SOURCE,
    FAN_SLOT_SOURCE_0, // sixteen source lists, one per fan index
    FAN_SLOT_SOURCE_15 = FAN_SLOT_SOURCE_0 + 15,
    FAN_SLOT_GPU_TEMPERATURE,
    FAN_SLOT_DRAM_TEMPERATURE,
    FAN_SLOT_COUNT
};

extern C_ITEM *g_fanSlots[FAN_SLOT_COUNT];
extern const Chain kFanChain;
