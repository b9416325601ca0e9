#include "items/power/power_items.h"

#include "framework/trace.h"
#include "items/cpu/ring_graphics_avx.h"
#include "items/power/power_chain.h"
#include "zl/kernel32.h"

// In memory layout: the first three groups little-endian.
const VariableGuid CPU_SETUP_VARIABLE_GUID = {
    {0xFF, 0x97, 0x8F, 0xB0, 0xE8, 0xE6, 0x93, 0x41, 0xA9, 0x97, 0x5E, 0x9E, 0x9B, 0x0A, 0xDB, 0x32}};
const VariableGuid PCH_SETUP_VARIABLE_GUID = {
    {0xF1, 0xB7, 0x70, 0x45, 0xE8, 0xAD, 0x43, 0x49, 0x8D, 0xC3, 0x40, 0x64, 0x72, 0x84, 0x23, 0x84}};
const VariableGuid SA_SETUP_VARIABLE_GUID = {
    {0x8C, 0xE2, 0xC5, 0x72, 0x83, 0x77, 0xA1, 0x43, 0x87, 0x67, 0xFA, 0xD7, 0x3F, 0xCC, 0xAF, 0xA4}};
const char16_t CPU_SETUP_VARIABLE_NAME[] = u"CpuSetup";
const char16_t PCH_SETUP_VARIABLE_NAME[] = u"PchSetup";
const char16_t SA_SETUP_VARIABLE_NAME[] = u"SaSetup";

namespace {

void Trace(const char *format)
{
    OutputDebugStringA(format_trace(format));
}

void Trace(const char *format, uint32_t a)
{
    OutputDebugStringA(format_trace(format, a));
}

// The profile numbers "Set Turbo Profile" stores: the low four bits of the
// host's value, 0 to 2.
constexpr uint32_t TURBO_PROFILE_FIELD = 0xF;

// The C-state settings that make the power-saving summary read 1.
constexpr uint32_t C_STATES_POWER_SAVING = 1;
constexpr uint32_t PACKAGE_C_STATE_LIMIT_POWER_SAVING = 6;

// What the power-saving summary stores in each item, in this order.
struct PowerSaveSetting {
    PowerSlot slot;
    uint32_t on;  // the power-saving value
    uint32_t off; // the board's default value
};
constexpr PowerSaveSetting kPowerSaveSettings[] = {
    {POWER_SLOT_SPEEDSTEP, 1, 1},
    {POWER_SLOT_C_STATES, 1, 0xFF},
    {POWER_SLOT_PACKAGE_C_STATE_LIMIT, 6, 0xFF},
    {POWER_SLOT_PCIE_NATIVE_POWER_MANAGEMENT, 1, 1},
    {POWER_SLOT_NATIVE_ASPM, 1, 0},
    {POWER_SLOT_DMI_LINK_ASPM_CONTROL, 2, 0},
    {POWER_SLOT_ASPM, 2, 4},
    {POWER_SLOT_DMI_ASPM, 2, 0},
    {POWER_SLOT_DMI_GEN3_ASPM, 2, 0},
    {POWER_SLOT_PEG_ASPM, 3, 0},
    {POWER_SLOT_HOT_PLUG_1, 0, 0},
    {POWER_SLOT_HOT_PLUG_2, 0, 0},
    {POWER_SLOT_HOT_PLUG_3, 0, 0},
    {POWER_SLOT_HOT_PLUG_4, 0, 0},
    {POWER_SLOT_HOT_PLUG_5, 0, 0},
    {POWER_SLOT_HOT_PLUG_6, 0, 0},
};

// A sibling's current value; 0 when its object was not built.
uint32_t GetSibling(PowerSlot slot)
{
    ItemStatus local{};
    C_ITEM *item = g_powerSlots[slot];
    if (item != nullptr)
        item->GetItem(&local);
    return local.value;
}

// True when the sibling took the set; a sibling that was not built takes
// nothing.
bool SetSibling(PowerSlot slot, ItemStatus *status)
{
    C_ITEM *item = g_powerSlots[slot];
    if (item == nullptr)
        return false;
    item->SetItem(status);
    return status->status == STATUS_SUCCESS;
}

} // namespace

void C_SYSTEM_PERFORMANCE_ITEM::GetItem(ItemStatus *status)
{
    status->value = m_performance;
    status->status = STATUS_SUCCESS;
}

void C_SYSTEM_PERFORMANCE_ITEM::SetItem(ItemStatus *status)
{
    m_performance = static_cast<uint8_t>(status->value);
    status->status = STATUS_SUCCESS;
}

C_TURBO_PROFILE::C_TURBO_PROFILE(const ItemDescriptor &descriptor) : C_ITEM(descriptor)
{
    Trace("C_TURBO_PROFILE::C_TURBO_PROFILE\n");
    if (GtRatioItemPresent == 1)
        m_descriptor.flags |= ITEM_INTERNAL;
}

void C_TURBO_PROFILE::GetItem(ItemStatus *status)
{
    Trace("C_TURBO_PROFILE::GetItem\n");
    status->value = 1;
    status->status = STATUS_SUCCESS;
}

void C_TURBO_PROFILE::SetItem(ItemStatus *status)
{
    Trace("C_TURBO_PROFILE::SetItem\n");
    if (status->operation & OPERATION_STORE) {
        uint32_t profile = status->value & TURBO_PROFILE_FIELD;
        // A profile number the firmware does not define is refused unwritten.
        if (profile >= static_cast<uint32_t>(m_descriptor.count)) {
            status->status = STATUS_FAILURE;
            return;
        }
        // Both bytes go through the caller's own record, which keeps the
        // last value and the store bit.
        status->value = profile;
        status->operation |= OPERATION_STORE;
        SetSibling(POWER_SLOT_TURBO_PROFILE_BYTE, status);
        status->value = profile == 0 ? 1 : 0;
        status->operation |= OPERATION_STORE;
        SetSibling(POWER_SLOT_TURBO_PROFILE_ZERO_FLAG, status);
    }
    Trace("apply TURBO_PROFILE_SETTINGS Done\n");
    status->status = STATUS_SUCCESS;
}

void C_POWER_SAVE_C_STATE::GetItem(ItemStatus *status)
{
    uint32_t cStates = GetSibling(POWER_SLOT_C_STATES);
    uint32_t packageLimit = GetSibling(POWER_SLOT_PACKAGE_C_STATE_LIMIT);
    Trace("C_POWER_SAVE_C_STATE get =0x%X\n", packageLimit);
    status->value =
        packageLimit == PACKAGE_C_STATE_LIMIT_POWER_SAVING && cStates == C_STATES_POWER_SAVING ? 1 : 0;
    status->status = STATUS_SUCCESS;
}

void C_POWER_SAVE_C_STATE::SetItem(ItemStatus *status)
{
    Trace("C_POWER_SAVE_C_STATE set =%d\n", status->value);
    // Every setting is stored, whatever the caller's operation; one that
    // does not take does not stop the others, and fails the set.
    bool stored = true;
    for (const PowerSaveSetting &setting : kPowerSaveSettings) {
        ItemStatus local{};
        local.operation = OPERATION_STORE;
        local.value = status->value != 0 ? setting.on : setting.off;
        stored = SetSibling(setting.slot, &local) && stored;
    }
    status->status = stored ? STATUS_SUCCESS : STATUS_FAILURE;
}
