// The start-up chain of group 0x03, CPU overclocking: ratios, BCLK, CPU and PCH voltages, DRAM
// power-management voltages.
#pragma once

#include "framework/items.h"

// Slots of the objects this chain builds, in link order. The byte fields of
// the overclocking settings variables come right after the header, so that
// every registered item of the group finds them built; items reach them
// through these slots.
enum CpuSlot : uint32_t {
    CPU_SLOT_HEADER,

    // OCMR AP data: the BIOS's default ratio of P-core groups 0..7 (bytes 2..9).
    CPU_SLOT_AP_PCORE_DEFAULT_RATIO_0,
    CPU_SLOT_AP_PCORE_DEFAULT_RATIO_1,
    CPU_SLOT_AP_PCORE_DEFAULT_RATIO_2,
    CPU_SLOT_AP_PCORE_DEFAULT_RATIO_3,
    CPU_SLOT_AP_PCORE_DEFAULT_RATIO_4,
    CPU_SLOT_AP_PCORE_DEFAULT_RATIO_5,
    CPU_SLOT_AP_PCORE_DEFAULT_RATIO_6,
    CPU_SLOT_AP_PCORE_DEFAULT_RATIO_7,
    CPU_SLOT_AP_PCORE_GROUPS,     // byte 0: number of P-core groups
    CPU_SLOT_AP_ECORE_GROUPS,     // byte 1: number of E-core groups
    CPU_SLOT_AP_BYTE_10,          // byte 10
    CPU_SLOT_AP_ECORE_RATIO_BASE, // byte 11: E-core ratio base when the limits are fixed

    // OCMR settings.
    CPU_SLOT_OCMR_PCORE_RATIO_MODE,    // byte 54
    CPU_SLOT_OCMR_PCORE_SAVED_RATIO_0, // bytes 55..62: saved ratio of P-core groups 0..7
    CPU_SLOT_OCMR_PCORE_SAVED_RATIO_1,
    CPU_SLOT_OCMR_PCORE_SAVED_RATIO_2,
    CPU_SLOT_OCMR_PCORE_SAVED_RATIO_3,
    CPU_SLOT_OCMR_PCORE_SAVED_RATIO_4,
    CPU_SLOT_OCMR_PCORE_SAVED_RATIO_5,
    CPU_SLOT_OCMR_PCORE_SAVED_RATIO_6,
    CPU_SLOT_OCMR_PCORE_SAVED_RATIO_7,
    CPU_SLOT_OCMR_ECORE_RATIO_MODE,    // byte 72
    CPU_SLOT_OCMR_ECORE_SAVED_RATIO_0, // bytes 73..80: saved ratio of E-core groups 0..7
    CPU_SLOT_OCMR_ECORE_SAVED_RATIO_1,
    CPU_SLOT_OCMR_ECORE_SAVED_RATIO_2,
    CPU_SLOT_OCMR_ECORE_SAVED_RATIO_3,
    CPU_SLOT_OCMR_ECORE_SAVED_RATIO_4,
    CPU_SLOT_OCMR_ECORE_SAVED_RATIO_5,
    CPU_SLOT_OCMR_ECORE_SAVED_RATIO_6,
    CPU_SLOT_OCMR_ECORE_SAVED_RATIO_7,
    CPU_SLOT_OCMR_GT_RATIO,          // byte 52
    CPU_SLOT_OCMR_BYTE_334,          // byte 334
    CPU_SLOT_OCMR_DRAM_VOLTAGE_STEP, // byte 414

    // Base clock and graphics ratio.
    CPU_SLOT_BCLK,
    CPU_SLOT_GT_RATIO,

    // Core selection and ratios; the selects come before the ratio items,
    // whose get and set read them.
    CPU_SLOT_PCORE_SELECT,
    CPU_SLOT_ECORE_SELECT,
    CPU_SLOT_DEFAULT_PCORE_RATIO,
    CPU_SLOT_PCORE_RATIO,
    CPU_SLOT_ECORE_RATIO,
    // Ring ratio and AVX offset.
    CPU_SLOT_CACHE_RATIO,
    CPU_SLOT_AVX_OFFSET,

    // The processor's internal voltage domains.
    CPU_SLOT_CORE_SVID_VOLTAGE,
    CPU_SLOT_SYSTEM_AGENT_VOLTAGE,
    CPU_SLOT_L2_VOLTAGE,
    CPU_SLOT_CACHE_SVID_VOLTAGE,

    // The board's regulators and the rails the PCH pads switch.
    CPU_SLOT_VRM_CORE_VOLTAGE,
    CPU_SLOT_MEMORY_CONTROLLER_VOLTAGE,
    CPU_SLOT_CPU_INPUT_VOLTAGE,
    CPU_SLOT_CPU_SMALL_RAIL,
    CPU_SLOT_PLL_TERMINATION_VOLTAGE,
    CPU_SLOT_PCH_CORE_VOLTAGE,
    CPU_SLOT_PCH_PRIMARY_1V05,
    CPU_SLOT_PCH_PRIMARY_1V8,
    CPU_SLOT_VRM_GRAPHICS_VOLTAGE,

    // The DDR5 modules' PMICs; the field items ask "pmic select" which
    // module to address.
    CPU_SLOT_PMIC_VLDO,
    CPU_SLOT_PMIC_VDDIO,
    CPU_SLOT_PMIC_VDD,
    CPU_SLOT_PMIC_VDDQ,
    CPU_SLOT_PMIC_VPP,
    CPU_SLOT_PMIC_VDD_FREQUENCY,
    CPU_SLOT_PMIC_VDDQ_FREQUENCY,
    CPU_SLOT_PMIC_VPP_FREQUENCY,
    CPU_SLOT_PMIC_CURRENT_CAPABILITY,
    CPU_SLOT_PMIC_EXISTS,
    CPU_SLOT_PMIC_SELECT,

    CPU_SLOT_COUNT
};

extern C_ITEM *g_cpuSlots[CPU_SLOT_COUNT];
extern const Chain kCpuChain;
