/*
 * Declares, as compile-time data, which objects group 0x03 builds at start-up, in which order and
 * into which slots. Small constexpr helpers fill an ItemDescriptor for each kind of item, and the
 * link table pairs each descriptor or field id with a class, a slot and the field or register
 * arguments that class needs. MakeChain turns the table into the chain the header exports. Items
 * then work together through the shared slot array: a constructor may read a slot filled earlier,
 * while get and set calls may also reach slots filled later.
 */
#include "items/cpu/cpu_chain.h"

#include "framework/item_classes.h"
#include "items/cpu/dram_pmic.h"
#include "items/cpu/external_voltage.h"
#include "items/cpu/internal_voltage.h"
#include "items/cpu/ratio_items.h"
#include "items/cpu/ring_graphics_avx.h"

// Indexed by CpuSlot. Static storage makes every entry null before the chain runs, and users rely
// on that: the PMIC items test the slot they need for null and fall back to a 5 mV step or to all
// modules. Reading a slot too early therefore gives a fallback value and no error.
C_ITEM *g_cpuSlots[CPU_SLOT_COUNT];

namespace {

// One byte of the OCMR AP data (the BIOS's report of the processor's core
// groups and default ratios) or of the OCMR settings (what the BIOS applies
// at the next start).
template <CpuSlot Slot, uint32_t Offset> constexpr ChainLink ApDataByte(ItemId id)
{
    // The 1u is the field size in bytes and Offset its position in the AP data, so
    // ApDataByte<CPU_SLOT_AP_PCORE_DEFAULT_RATIO_0, 2> stands for byte 2 alone. Slot and offset
    // are paired by hand; the compiler does not notice a mismatch.
    return InternalLink<g_cpuSlots, Slot, C_OCMR_AP_ITEM, 1u, Offset>(id);
}

template <CpuSlot Slot, uint32_t Offset> constexpr ChainLink SettingsByte(ItemId id)
{
    // Same form as the AP data helper but with C_OCMR_ITEM, so the class alone decides which of
    // the two variables an offset counts in. Offset 54 here and offset 2 there belong to different
    // data. Wider settings fields, such as the 4-byte BCLK one, use ItemLink directly.
    return InternalLink<g_cpuSlots, Slot, C_OCMR_ITEM, 1u, Offset>(id);
}

// Gives no base, step or count, because the value names a core choice and not a point on a numeric
// scale.
constexpr ItemDescriptor CoreSelect(ItemId id, const char *name)
{
    return ItemDescriptor{.id = id, .name = name, .flags = ITEM_FLAG_FIXED};
}

// The step is fixed at 1, so value n means ratio base + n, and count bounds n to 0 through count -
// 1. Base 8 with count 76 ends at 8 + 75 = 83, the same top ratio as base 0 with count 84.
constexpr ItemDescriptor Ratio(ItemId id, const char *name, uint32_t flags, uint32_t base, int32_t count)
{
    return ItemDescriptor{.id = id, .name = name, .flags = flags, .base = base, .step = 1, .count = count};
}

// Takes the default as a value index, not as a finished quantity, and places it before the base.
// For BCLK, index 6000 gives 40000 + 6000 x 10 = 100000 kHz, and the last index, 49800, gives
// 538000 kHz.
constexpr ItemDescriptor Value(ItemId id, const char *name, uint32_t flags, int32_t defaultValue,
                               uint32_t base, int32_t step, int32_t count)
{
    return ItemDescriptor{.id = id,
                          .name = name,
                          .flags = flags,
                          .defaultValue = defaultValue,
                          .base = base,
                          .step = step,
                          .count = count};
}

// Only the id, name and flag are set; these links state no range, unlike the external voltages
// below.
constexpr ItemDescriptor InternalVoltage(ItemId id, const char *name)
{
    return ItemDescriptor{.id = id, .name = name, .flags = ITEM_FLAG_CATALOGUE};
}

// The low three bytes of base are in units of 10 microvolts and the top byte is a separate code,
// so it must be masked off before doing arithmetic. CPU Input Voltage has 0x0249F0 = 150000, and
// its default index 30 adds 30 x 1000, giving 180000, or 1.80 V. A count of 2 describes a rail
// with just two levels.
constexpr ItemDescriptor External(ItemId id, const char *name, int32_t defaultValue, uint32_t base,
                                  int32_t step, int32_t count)
{
    return ItemDescriptor{.id = id,
                          .name = name,
                          .flags = ITEM_FLAG_CATALOGUE,
                          .defaultValue = defaultValue,
                          .base = base,
                          .step = step,
                          .count = count};
}

// For the register fields, base, step and count are placeholders in finer units: the
// C_DRAM_PMIC_ITEM constructor looks the id up in its own field table and overwrites all three.
// DRAM VDD goes from 80000 and 500 to 800 and 5, so index 60 is 1100 mV. A range change belongs in
// that table. An id absent from it keeps these numbers, reads as 0 and refuses every set.
constexpr ItemDescriptor Pmic(ItemId id, const char *name, uint32_t flags, uint32_t base, int32_t step,
                              int32_t count)
{
    return ItemDescriptor{.id = id, .name = name, .flags = flags, .base = base, .step = step, .count = count};
}

// Shorthand for the one SMBus address shared by the three C_MISC_VOLTAGE links, which differ in
// register and settings field.
constexpr uint8_t MISC = MISC_VRM_SMBUS_ADDRESS_8BIT;

// Entries follow the CpuSlot order. The DRAM voltage step byte must precede DRAM VDD and VDDQ,
// whose constructors read it once: built later, the step would stay 5 even when the byte holds 2
// and 10 is due. The pmic select item can come last because field items ask it only during get and
// set. Two PMIC fields may name one register, as VLDO and VDDIO do with 0x2B; they occupy
// different bits, and a write keeps the others.
constexpr ChainLink kLinks[] = {
    ItemLink<g_cpuSlots, CPU_SLOT_HEADER, C_CONSTANT_ITEM>(GroupHeader(0x03, 0x0)),

    // The byte fields come before every registered item of the group, whose
    // constructors read them.
    ApDataByte<CPU_SLOT_AP_PCORE_DEFAULT_RATIO_0, 2>(0x0300FF13),
    ApDataByte<CPU_SLOT_AP_PCORE_DEFAULT_RATIO_1, 3>(0x0300FF14),
    ApDataByte<CPU_SLOT_AP_PCORE_DEFAULT_RATIO_2, 4>(0x0300FF15),
    ApDataByte<CPU_SLOT_AP_PCORE_DEFAULT_RATIO_3, 5>(0x0300FF16),
    ApDataByte<CPU_SLOT_AP_PCORE_DEFAULT_RATIO_4, 6>(0x0300FF17),
    ApDataByte<CPU_SLOT_AP_PCORE_DEFAULT_RATIO_5, 7>(0x0300FF19),
    ApDataByte<CPU_SLOT_AP_PCORE_DEFAULT_RATIO_6, 8>(0x0300FF1A),
    ApDataByte<CPU_SLOT_AP_PCORE_DEFAULT_RATIO_7, 9>(0x0300FF1B),
    ApDataByte<CPU_SLOT_AP_PCORE_GROUPS, 0>(0x0300FF20),
    ApDataByte<CPU_SLOT_AP_ECORE_GROUPS, 1>(0x0300FF21),
    ApDataByte<CPU_SLOT_AP_BYTE_10, 10>(0x0300FF22),
    ApDataByte<CPU_SLOT_AP_ECORE_RATIO_BASE, 11>(0x0300FF23),
    SettingsByte<CPU_SLOT_OCMR_PCORE_RATIO_MODE, 54>(0x03FF0001),
    SettingsByte<CPU_SLOT_OCMR_PCORE_SAVED_RATIO_0, 55>(0x03FF0002),
    SettingsByte<CPU_SLOT_OCMR_PCORE_SAVED_RATIO_1, 56>(0x03FF0003),
    SettingsByte<CPU_SLOT_OCMR_PCORE_SAVED_RATIO_2, 57>(0x03FF0004),
    SettingsByte<CPU_SLOT_OCMR_PCORE_SAVED_RATIO_3, 58>(0x03FF0005),
    SettingsByte<CPU_SLOT_OCMR_PCORE_SAVED_RATIO_4, 59>(0x03FF0006),
    SettingsByte<CPU_SLOT_OCMR_PCORE_SAVED_RATIO_5, 60>(0x03FF0007),
    SettingsByte<CPU_SLOT_OCMR_PCORE_SAVED_RATIO_6, 61>(0x03FF0008),
    SettingsByte<CPU_SLOT_OCMR_PCORE_SAVED_RATIO_7, 62>(0x03FF0009),
    SettingsByte<CPU_SLOT_OCMR_ECORE_RATIO_MODE, 72>(0x03FF0011),
    SettingsByte<CPU_SLOT_OCMR_ECORE_SAVED_RATIO_0, 73>(0x03FF0012),
    SettingsByte<CPU_SLOT_OCMR_ECORE_SAVED_RATIO_1, 74>(0x03FF0013),
    SettingsByte<CPU_SLOT_OCMR_ECORE_SAVED_RATIO_2, 75>(0x03FF0014),
    SettingsByte<CPU_SLOT_OCMR_ECORE_SAVED_RATIO_3, 76>(0x03FF0015),
    SettingsByte<CPU_SLOT_OCMR_ECORE_SAVED_RATIO_4, 77>(0x03FF0016),
    SettingsByte<CPU_SLOT_OCMR_ECORE_SAVED_RATIO_5, 78>(0x03FF0017),
    SettingsByte<CPU_SLOT_OCMR_ECORE_SAVED_RATIO_6, 79>(0x03FF0018),
    SettingsByte<CPU_SLOT_OCMR_ECORE_SAVED_RATIO_7, 80>(0x03FF0019),
    SettingsByte<CPU_SLOT_OCMR_GT_RATIO, 52>(0x03FF0050),
    SettingsByte<CPU_SLOT_OCMR_BYTE_334, 334>(0x03FF0090),
    SettingsByte<CPU_SLOT_OCMR_DRAM_VOLTAGE_STEP, 414>(0x03FF0020),

    // BCLK in kHz: 40000 + 10 x value (the base word's code byte 0xFF), 100 MHz by default; the
    // 4-byte field at offset 1 of the overclocking settings backs it.
    ItemLink<g_cpuSlots, CPU_SLOT_BCLK, C_OCMR_ITEM_BCLK, 4u, 1u>(
        Value(BCLK_FREQUENCY_ITEM, "BCLK Frequency", ITEM_FLAG_FIXED, 6000, 0xFF009C40, 10, 49801)),
    // Graphics ratio = value + 1 (code byte 2 in the base word).
    ItemLink<g_cpuSlots, CPU_SLOT_GT_RATIO, GT_RATIO_ITEM>(
        Value(GRAPHICS_FREQUENCY_ITEM, "CPU Graphics Frequency", ITEM_FLAG_CATALOGUE, 0, 0x02000001, 1, 60)),

    // The selects before the ratio items, which read them.
    ItemLink<g_cpuSlots, CPU_SLOT_PCORE_SELECT, C_CORE_SELECT_ITEM>(
        CoreSelect(PCORE_SELECT_ITEM, "Physical performance core select")),
    ItemLink<g_cpuSlots, CPU_SLOT_ECORE_SELECT, C_CORE_SELECT_ITEM>(
        CoreSelect(ECORE_SELECT_ITEM, "Physical efficient core select")),
    ItemLink<g_cpuSlots, CPU_SLOT_DEFAULT_PCORE_RATIO, C_TURBO_RATIO_ITEM>(
        Ratio(DEFAULT_PCORE_RATIO_ITEM, "Default Performance Core Ratio", ITEM_FLAG_READING, 8, 76)),
    ItemLink<g_cpuSlots, CPU_SLOT_PCORE_RATIO, C_TURBO_RATIO_ITEM>(
        Ratio(PCORE_RATIO_ITEM, "Performance Core Ratio", ITEM_FLAG_FIXED, 0, 84)),
    ItemLink<g_cpuSlots, CPU_SLOT_ECORE_RATIO, C_TURBO_RATIO_ITEM>(
        Ratio(ECORE_RATIO_ITEM, "Efficient Core Ratio", ITEM_FLAG_FIXED, 0, 84)),
    ItemLink<g_cpuSlots, CPU_SLOT_CACHE_RATIO, C_RING_RATIO_ITEM>(
        Value(CACHE_RATIO_ITEM, "CPU Cache Ratio", 0, 0, 8, 1, 76)),
    ItemLink<g_cpuSlots, CPU_SLOT_AVX_OFFSET, C_AVX_OFFSET_ITEM>(
        Value(AVX_OFFSET_ITEM, "AVX Offset", ITEM_FLAG_CATALOGUE, 0, 0, 1, 31)),

    ItemLink<g_cpuSlots, CPU_SLOT_CORE_SVID_VOLTAGE, C_GROUP3_CPU_INTERNAL_VOLTAGE>(
        InternalVoltage(0x030D0012, "Global Core SVID Voltage")),
    ItemLink<g_cpuSlots, CPU_SLOT_SYSTEM_AGENT_VOLTAGE, C_GROUP3_CPU_INTERNAL_VOLTAGE>(
        InternalVoltage(0x030D0022, "CPU System Agent Voltage")),
    ItemLink<g_cpuSlots, CPU_SLOT_L2_VOLTAGE, C_GROUP3_CPU_INTERNAL_VOLTAGE>(
        InternalVoltage(0x030D0026, "CPU L2 Voltage")),
    ItemLink<g_cpuSlots, CPU_SLOT_CACHE_SVID_VOLTAGE, C_GROUP3_CPU_INTERNAL_VOLTAGE>(
        InternalVoltage(0x030D0028, "Cache SVID Voltage")),

    // The external regulators: OCMR field size and offset, then the
    // hardware (mode and voltage registers; address and register; the pad
    // follows from the id).
    ItemLink<g_cpuSlots, CPU_SLOT_VRM_CORE_VOLTAGE, C_VRM_VOLTAGE, 1u, 334u, uint8_t(0x1D), uint8_t(0x1E),
             uint8_t(0x14)>(
        External(VRM_CORE_VOLTAGE_ITEM, "Actual VRM Core Voltage", 0, 0x0000EA60, 500, 221)),
    ItemLink<g_cpuSlots, CPU_SLOT_MEMORY_CONTROLLER_VOLTAGE, C_MISC_VOLTAGE, 2u, 402u, MISC, uint8_t(0x03)>(
        External(MEMORY_CONTROLLER_VOLTAGE_ITEM, "Memory Controller Voltage", 11, 0xFE0188F8, 1000, 101)),
    ItemLink<g_cpuSlots, CPU_SLOT_CPU_INPUT_VOLTAGE, C_MISC_VOLTAGE, 2u, 382u, MISC, uint8_t(0x01)>(
        External(0x03020034, "CPU Input Voltage", 30, 0xFE0249F0, 1000, 61)),
    ItemLink<g_cpuSlots, CPU_SLOT_CPU_SMALL_RAIL, C_GPIO_RAIL_ITEM, 2u, 392u>(
        External(0x03020035, "CPU 1.8V Small Rail", 0, 0xFE02BF20, 10000, 2)),
    ItemLink<g_cpuSlots, CPU_SLOT_PLL_TERMINATION_VOLTAGE, C_MISC_VOLTAGE, 2u, 394u, MISC, uint8_t(0x02)>(
        External(0x03020036, "PLL Termination Voltage", 25, 0xFE013880, 1000, 101)),
    ItemLink<g_cpuSlots, CPU_SLOT_PCH_CORE_VOLTAGE, C_GPIO_RAIL_ITEM, 2u, 521u>(
        External(0x03020037, "PCH Core Voltage", 0, 0xFE014050, 10000, 2)),
    ItemLink<g_cpuSlots, CPU_SLOT_PCH_PRIMARY_1V05, C_GPIO_RAIL_ITEM, 2u, 519u>(
        External(0x03020038, "PCH 1.05V Primary Voltage", 0, 0xFE019A28, 10000, 2)),
    ItemLink<g_cpuSlots, CPU_SLOT_PCH_PRIMARY_1V8, C_GPIO_RAIL_ITEM, 2u, 523u>(
        External(0x03020039, "PCH 1.8V Primary Voltage", 0, 0xFE02BF20, 10000, 2)),
    ItemLink<g_cpuSlots, CPU_SLOT_VRM_GRAPHICS_VOLTAGE, C_VRM_VOLTAGE, 1u, 352u, uint8_t(0x39), uint8_t(0x3A),
             uint8_t(0x32)>(
        External(VRM_GRAPHICS_VOLTAGE_ITEM, "CPU Graphics Voltage", 0, 0x0000EA60, 500, 221)),

    // The DDR5 PMICs: each field item with its register.
    ItemLink<g_cpuSlots, CPU_SLOT_PMIC_VLDO, C_DRAM_PMIC_ITEM, uint8_t(0x2B)>(
        Pmic(0x030E0010, "SPD HUB VLDO (1.8V)", ITEM_FLAG_CATALOGUE, 0x00029810, 10000, 4)),
    ItemLink<g_cpuSlots, CPU_SLOT_PMIC_VDDIO, C_DRAM_PMIC_ITEM, uint8_t(0x2B)>(
        Pmic(0x030E0014, "SPD HUB VDDIO (1.0V)", ITEM_FLAG_CATALOGUE, 0x00015F90, 10000, 4)),
    ItemLink<g_cpuSlots, CPU_SLOT_PMIC_VDD, C_DRAM_PMIC_ITEM, uint8_t(0x21)>(
        Pmic(0x030E0016, "DRAM VDD Voltage", ITEM_FLAG_CATALOGUE, 0x00013880, 500, 128)),
    ItemLink<g_cpuSlots, CPU_SLOT_PMIC_VDDQ, C_DRAM_PMIC_ITEM, uint8_t(0x25)>(
        Pmic(0x030E0017, "DRAM VDDQ Voltage", ITEM_FLAG_CATALOGUE, 0x00013880, 500, 128)),
    ItemLink<g_cpuSlots, CPU_SLOT_PMIC_VPP, C_DRAM_PMIC_ITEM, uint8_t(0x27)>(
        Pmic(0x030E0018, "DRAM VPP Voltage", ITEM_FLAG_CATALOGUE, 0x000249F0, 500, 128)),
    ItemLink<g_cpuSlots, CPU_SLOT_PMIC_VDD_FREQUENCY, C_DRAM_PMIC_ITEM, uint8_t(0x29)>(
        Pmic(0x030E0020, "DRAM VDD Switching Frequency", ITEM_FLAG_CATALOGUE, 0x000124F8, 25000, 4)),
    ItemLink<g_cpuSlots, CPU_SLOT_PMIC_VDDQ_FREQUENCY, C_DRAM_PMIC_ITEM, uint8_t(0x2A)>(
        Pmic(0x030E0021, "DRAM VDDQ Switching Frequency", ITEM_FLAG_CATALOGUE, 0x000124F8, 25000, 4)),
    ItemLink<g_cpuSlots, CPU_SLOT_PMIC_VPP_FREQUENCY, C_DRAM_PMIC_ITEM, uint8_t(0x2A)>(
        Pmic(0x030E0023, "DRAM VPP Switching Frequency", ITEM_FLAG_CATALOGUE, 0x000124F8, 25000, 4)),
    ItemLink<g_cpuSlots, CPU_SLOT_PMIC_CURRENT_CAPABILITY, C_DRAM_PMIC_ITEM, uint8_t(0x1C)>(
        Pmic(0x030E0025, "DRAM Current Capability", ITEM_FLAG_CATALOGUE, 0x000030D4, 12500, 63)),
    ItemLink<g_cpuSlots, CPU_SLOT_PMIC_EXISTS, C_PMIC_SELECT_ITEM>(
        Pmic(PMIC_EXISTS_ITEM, "does pmic exist", ITEM_FLAG_FIXED, 0, 0, 0)),
    ItemLink<g_cpuSlots, CPU_SLOT_PMIC_SELECT, C_PMIC_SELECT_ITEM>(
        Pmic(PMIC_SELECT_ITEM, "pmic select", ITEM_FLAG_FIXED, 0, 0, 0)),
};

} // namespace

// Here constinit makes the build fail unless the chain is a compile-time constant, so it is
// complete before any dynamic initialiser runs, whatever the order of source files. The extern
// declaration in the header gives this const object external linkage.
constinit const Chain kCpuChain = MakeChain(kLinks);
