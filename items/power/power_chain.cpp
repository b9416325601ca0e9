#include "items/power/power_chain.h"

#include "framework/item_classes.h"
#include "items/power/package_power.h"

C_ITEM *g_powerSlots[POWER_SLOT_COUNT];

namespace {

// A field of the OCMR settings (what the BIOS applies at the next start) or of the OCMR AP data
// (what the BIOS found out about the processor).
template <PowerSlot Slot, uint32_t Size, uint32_t Offset> constexpr ChainLink SettingsField(ItemId id)
{
    return InternalLink<g_powerSlots, Slot, C_OCMR_ITEM, Size, Offset>(id);
}

template <PowerSlot Slot, uint32_t Size, uint32_t Offset> constexpr ChainLink ApDataField(ItemId id)
{
    return InternalLink<g_powerSlots, Slot, C_OCMR_AP_ITEM, Size, Offset>(id);
}

constexpr ChainLink kLinks[] = {
    ItemLink<g_powerSlots, POWER_SLOT_HEADER, C_CONSTANT_ITEM>(GroupHeader(0x0B, 0x3)),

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

constinit const Chain kPowerChain = MakeChain(kLinks);
