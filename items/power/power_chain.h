// The start-up chain of group 0x0B, power management: turbo profile, C-states, SpeedStep, ASPM, hot plug,
// package power.
#pragma once

#include "framework/items.h"

// Slots of the objects this chain builds, in link order.
enum PowerSlot : uint32_t {
    POWER_SLOT_HEADER,
    POWER_SLOT_TURBO_PROFILE_BYTE,
    POWER_SLOT_TURBO_PROFILE_ZERO_FLAG,
    POWER_SLOT_SYSTEM_PERFORMANCE,
    POWER_SLOT_TURBO_PROFILE,
    POWER_SLOT_SPEEDSTEP,
    POWER_SLOT_C_STATES,
    POWER_SLOT_PACKAGE_C_STATE_LIMIT,
    POWER_SLOT_PCIE_NATIVE_POWER_MANAGEMENT,
    POWER_SLOT_NATIVE_ASPM,
    POWER_SLOT_DMI_LINK_ASPM_CONTROL,
    POWER_SLOT_ASPM,
    POWER_SLOT_DMI_ASPM,
    POWER_SLOT_DMI_GEN3_ASPM,
    POWER_SLOT_PEG_ASPM,
    POWER_SLOT_HOT_PLUG_1,
    POWER_SLOT_HOT_PLUG_2,
    POWER_SLOT_HOT_PLUG_3,
    POWER_SLOT_HOT_PLUG_4,
    POWER_SLOT_HOT_PLUG_5,
    POWER_SLOT_HOT_PLUG_6,
    POWER_SLOT_POWER_SAVE_C_STATE,

    // Package power: the fields of the overclocking settings variables the items read, built
    // before the items, then the items.
    POWER_SLOT_PL2_OVERRIDE,
    POWER_SLOT_CTDP_POWER_LIMIT2,
    POWER_SLOT_CPU_GENERATION,
    POWER_SLOT_SUPPORTED_CORES,
    POWER_SLOT_SUPPORTED_ATOM_CORES,
    POWER_SLOT_PL1_OVERRIDE,
    POWER_SLOT_CTDP_POWER_LIMIT1,
    POWER_SLOT_POWER_SAVING_MODE,
    POWER_SLOT_PPT_CTRL,
    POWER_SLOT_PPT_LIMIT,
    POWER_SLOT_PPT_VALUE,
    POWER_SLOT_PPT_PS_FLAG,

    POWER_SLOT_COUNT
};

extern C_ITEM *g_powerSlots[POWER_SLOT_COUNT];
extern const Chain kPowerChain;
