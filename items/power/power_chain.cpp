/*
 * Binds the items of group 0x0B to the slots of g_powerSlots and gathers the links into
 * kPowerChain. A link fixes its slot, class and, for a variable field, byte size and offset as
 * template arguments; the descriptor or id is passed in the call. Once built, items reach each
 * other through the slots: C_TURBO_PROFILE writes its two byte fields that way, and
 * C_POWER_SAVE_C_STATE reads and writes its siblings. Link order matters for package power, whose
 * fields must exist before its items are constructed.
 */
#include "items/power/power_chain.h"

#include "framework/item_classes.h"
#include "items/power/package_power.h"
#include "items/power/power_items.h"

// Starts out all null, as static storage does. GetSibling in power_items.cpp answers 0 for a null
// slot and SetSibling passes over it, so an item that was not built does not stop the others.
C_ITEM *g_powerSlots[POWER_SLOT_COUNT];

namespace {

// Offsets of the overclocking settings bytes behind the turbo profile.
constexpr uint32_t OCMR_TURBO_PROFILE_OFFSET = 49;
// Holds 1 for profile 0 and 0 otherwise: setting profile 2 stores 2 in byte 49 and 0 here, setting
// profile 0 stores 0 there and 1 here.
constexpr uint32_t OCMR_TURBO_PROFILE_ZERO_FLAG_OFFSET = 50;

// Offsets of the power-saving and link power bytes in their setup variables.
constexpr uint32_t CPU_SETUP_SPEEDSTEP_OFFSET = 10;
constexpr uint32_t CPU_SETUP_C_STATES_OFFSET = 21;
// C_POWER_SAVE_C_STATE reads 1 only while this byte is 6 and the C-states byte at 21 is 1;
// switching it off stores 0xFF in both.
constexpr uint32_t CPU_SETUP_PACKAGE_C_STATE_LIMIT_OFFSET = 76;
// Counts within Setup, while the equal 83 of the first hot-plug switch counts within PchSetup, so
// the two do not collide.
constexpr uint32_t SETUP_PCIE_NATIVE_POWER_MANAGEMENT_OFFSET = 83;
constexpr uint32_t SETUP_NATIVE_ASPM_OFFSET = 84;
constexpr uint32_t PCH_SETUP_DMI_LINK_ASPM_CONTROL_OFFSET = 1304;
// The power-saving summary stores 2 here for on and 4 for off, where the other ASPM bytes go back
// to 0.
constexpr uint32_t PCH_SETUP_ASPM_OFFSET = 284;
constexpr uint32_t SA_SETUP_DMI_ASPM_OFFSET = 174;
constexpr uint32_t SA_SETUP_DMI_GEN3_ASPM_OFFSET = 173;
constexpr uint32_t SA_SETUP_PEG_ASPM_OFFSET = 891;
// The hot-plug switches of root ports 1 to 6 are consecutive bytes.
constexpr uint32_t PCH_SETUP_HOT_PLUG_1_OFFSET = 83;

// Leaves count, step, flags and labels at the defaults of ItemDescriptor. An item that checks its
// value against the count, as C_TURBO_PROFILE does, needs a fuller descriptor.
constexpr ItemDescriptor Named(ItemId id, const char *name)
{
    return ItemDescriptor{.id = id, .name = name};
}

// A field of the OCMR settings (what the BIOS applies at the next start) or of the OCMR AP data
// (what the BIOS found out about the processor).
template <PowerSlot Slot, uint32_t Size, uint32_t Offset> constexpr ChainLink SettingsField(ItemId id)
{
    return InternalLink<g_powerSlots, Slot, C_OCMR_ITEM, Size, Offset>(id);
}

// The fields taken from this variable lie back to back: 2 bytes at 12, 2 at 14, then single bytes
// at 16 to 19. Too large a size would take in part of the next field.
template <PowerSlot Slot, uint32_t Size, uint32_t Offset> constexpr ChainLink ApDataField(ItemId id)
{
    return InternalLink<g_powerSlots, Slot, C_OCMR_AP_ITEM, Size, Offset>(id);
}

// A new link needs its own PowerSlot entry ahead of POWER_SLOT_COUNT, which sizes the slot array.
// The count of 3 on "Set Turbo Profile" is its range check: 2 passes, 3 is refused, and 0x12
// passes as 2 because only the low four bits are kept. Its constructor tests GtRatioItemPresent
// once, so that value must be settled before this chain is built.
constexpr ChainLink kLinks[] = {
    ItemLink<g_powerSlots, POWER_SLOT_HEADER, C_CONSTANT_ITEM>(GroupHeader(0x0B, 0x3)),
    InternalLink<g_powerSlots, POWER_SLOT_TURBO_PROFILE_BYTE, C_OCMR_ITEM, 1, OCMR_TURBO_PROFILE_OFFSET>(
        TURBO_PROFILE_BYTE_ITEM),
    InternalLink<g_powerSlots, POWER_SLOT_TURBO_PROFILE_ZERO_FLAG, C_OCMR_ITEM, 1,
                 OCMR_TURBO_PROFILE_ZERO_FLAG_OFFSET>(TURBO_PROFILE_ZERO_FLAG_ITEM),
    ItemLink<g_powerSlots, POWER_SLOT_SYSTEM_PERFORMANCE, C_SYSTEM_PERFORMANCE_ITEM>(ItemDescriptor{
        .id = SYSTEM_PERFORMANCE_ITEM, .name = "System Performance", .flags = ITEM_FLAG_CATALOGUE}),
    ItemLink<g_powerSlots, POWER_SLOT_TURBO_PROFILE, C_TURBO_PROFILE>(
        ItemDescriptor{.id = TURBO_PROFILE_ITEM, .name = "Set Turbo Profile", .step = 1, .count = 3}),
    ItemLink<g_powerSlots, POWER_SLOT_SPEEDSTEP, C_CPU_SETUP_ITEM, 1, CPU_SETUP_SPEEDSTEP_OFFSET>(
        Named(0x0B070060, "Intel(R) SpeedStep(tm)")),
    ItemLink<g_powerSlots, POWER_SLOT_C_STATES, C_CPU_SETUP_ITEM, 1, CPU_SETUP_C_STATES_OFFSET>(
        Named(0x0B070061, "CPU C states")),
    ItemLink<g_powerSlots, POWER_SLOT_PACKAGE_C_STATE_LIMIT, C_CPU_SETUP_ITEM, 1,
             CPU_SETUP_PACKAGE_C_STATE_LIMIT_OFFSET>(Named(0x0B070062, "Package C State Limit")),
    ItemLink<g_powerSlots, POWER_SLOT_PCIE_NATIVE_POWER_MANAGEMENT, C_SETUP_ITEM, 1,
             SETUP_PCIE_NATIVE_POWER_MANAGEMENT_OFFSET>(
        Named(0x0B070063, "PCI Express Native Power Management")),
    ItemLink<g_powerSlots, POWER_SLOT_NATIVE_ASPM, C_SETUP_ITEM, 1, SETUP_NATIVE_ASPM_OFFSET>(
        Named(0x0B070064, "Native ASPM")),
    ItemLink<g_powerSlots, POWER_SLOT_DMI_LINK_ASPM_CONTROL, C_PCH_SETUP_ITEM, 1,
             PCH_SETUP_DMI_LINK_ASPM_CONTROL_OFFSET>(Named(0x0B070065, "DMI Link ASPM Control")),
    ItemLink<g_powerSlots, POWER_SLOT_ASPM, C_PCH_SETUP_ITEM, 1, PCH_SETUP_ASPM_OFFSET>(
        Named(0x0B070066, "ASPM")),
    ItemLink<g_powerSlots, POWER_SLOT_DMI_ASPM, C_SA_SETUP_ITEM, 1, SA_SETUP_DMI_ASPM_OFFSET>(
        Named(0x0B070067, "DMI ASPM")),
    ItemLink<g_powerSlots, POWER_SLOT_DMI_GEN3_ASPM, C_SA_SETUP_ITEM, 1, SA_SETUP_DMI_GEN3_ASPM_OFFSET>(
        Named(0x0B070068, "DMI Gen3 ASPM")),
    ItemLink<g_powerSlots, POWER_SLOT_PEG_ASPM, C_SA_SETUP_ITEM, 1, SA_SETUP_PEG_ASPM_OFFSET>(
        Named(0x0B070069, "PEG - ASPM")),
    ItemLink<g_powerSlots, POWER_SLOT_HOT_PLUG_1, C_PCH_SETUP_ITEM, 1, PCH_SETUP_HOT_PLUG_1_OFFSET>(
        Named(0x0B070070, "Hot Plug 1")),
    ItemLink<g_powerSlots, POWER_SLOT_HOT_PLUG_2, C_PCH_SETUP_ITEM, 1, PCH_SETUP_HOT_PLUG_1_OFFSET + 1>(
        Named(0x0B070071, "Hot Plug 2")),
    ItemLink<g_powerSlots, POWER_SLOT_HOT_PLUG_3, C_PCH_SETUP_ITEM, 1, PCH_SETUP_HOT_PLUG_1_OFFSET + 2>(
        Named(0x0B070072, "Hot Plug 3")),
    ItemLink<g_powerSlots, POWER_SLOT_HOT_PLUG_4, C_PCH_SETUP_ITEM, 1, PCH_SETUP_HOT_PLUG_1_OFFSET + 3>(
        Named(0x0B070073, "Hot Plug 4")),
    ItemLink<g_powerSlots, POWER_SLOT_HOT_PLUG_5, C_PCH_SETUP_ITEM, 1, PCH_SETUP_HOT_PLUG_1_OFFSET + 4>(
        Named(0x0B070074, "Hot Plug 5")),
    ItemLink<g_powerSlots, POWER_SLOT_HOT_PLUG_6, C_PCH_SETUP_ITEM, 1, PCH_SETUP_HOT_PLUG_1_OFFSET + 5>(
        Named(0x0B070075, "Hot Plug 6")),
    ItemLink<g_powerSlots, POWER_SLOT_POWER_SAVE_C_STATE, C_POWER_SAVE_C_STATE>(ItemDescriptor{
        .id = POWER_SAVE_C_STATE_ITEM, .name = "Set Power Save C-state", .flags = ITEM_FLAG_CATALOGUE}),

    // Package power: the fields come before the items, whose constructors read them.
    SettingsField<POWER_SLOT_PL2_OVERRIDE, 2, 1115>(PL2_OVERRIDE_ITEM),
    ApDataField<POWER_SLOT_CTDP_POWER_LIMIT2, 2, 14>(CTDP_POWER_LIMIT2_ITEM),
    ApDataField<POWER_SLOT_CPU_GENERATION, 1, 16>(CPU_GENERATION_ITEM),
    ApDataField<POWER_SLOT_SUPPORTED_CORES, 1, 17>(SUPPORTED_CORES_ITEM),
    ApDataField<POWER_SLOT_SUPPORTED_ATOM_CORES, 1, 18>(SUPPORTED_ATOM_CORES_ITEM),
    SettingsField<POWER_SLOT_PL1_OVERRIDE, 2, 1111>(PL1_OVERRIDE_ITEM),
    ApDataField<POWER_SLOT_CTDP_POWER_LIMIT1, 2, 12>(CTDP_POWER_LIMIT1_ITEM),
    ApDataField<POWER_SLOT_POWER_SAVING_MODE, 1, 19>(POWER_SAVING_MODE_ITEM),
    ItemLink<g_powerSlots, POWER_SLOT_PPT_CTRL, C_PPT_ITEM>(ItemDescriptor{
        .id = PPT_CTRL_ITEM, .name = "PPT Ctrl", .flags = ITEM_FLAG_CATALOGUE, .step = 1, .count = 2}),
    ItemLink<g_powerSlots, POWER_SLOT_PPT_LIMIT, C_PPT_ITEM>(
        ItemDescriptor{.id = PPT_LIMIT_ITEM, .name = "PPT Limit[W]", .flags = ITEM_FLAG_CATALOGUE}),
    ItemLink<g_powerSlots, POWER_SLOT_PPT_VALUE, C_PPT_ITEM>(
        ItemDescriptor{.id = PPT_VALUE_ITEM, .name = "PPT Value[W]"}),
    ItemLink<g_powerSlots, POWER_SLOT_PPT_PS_FLAG, C_PPT_ITEM>(
        ItemDescriptor{.id = PPT_PS_FLAG_ITEM, .name = "PPT PS Flag", .step = 1, .count = 2}),
};

} // namespace

// constinit makes the build fail unless this is a compile-time constant, so the chain is complete
// before dynamic initialisation starts.
constinit const Chain kPowerChain = MakeChain(kLinks);
