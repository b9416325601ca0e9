#include "framework/item_classes.h"

#include "framework/trace.h"
#include "zl/kernel32.h"

// GUIDs in memory layout: the first three groups little-endian.
const VariableGuid SETUP_VARIABLE_GUID = {
    {0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B, 0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
const VariableGuid OCMR_VARIABLE_GUID = {
    {0x74, 0xB8, 0xA3, 0xA3, 0x36, 0x76, 0x82, 0x41, 0xBA, 0x1E, 0xF5, 0x2C, 0x58, 0x44, 0x94, 0xE3}};

const char16_t SETUP_VARIABLE_NAME[] = u"Setup";
const char16_t VEXFAN_SETUP_VARIABLE_NAME[] = u"ZelkVexfanSetupData";
const char16_t OCMR_VARIABLE_NAME[] = u"VARSTORE_OCMR_SETTINGS_NAME";
const char16_t OCMR_AP_VARIABLE_NAME[] = u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME";

void C_VALUE_ITEM::GetItem(ItemStatus *status)
{
    if (m_cache == -1) {
        ReadValue(&status->value);
        m_cache = static_cast<int32_t>(status->value);
    }
    status->value = static_cast<uint32_t>(m_cache);
    status->status = STATUS_SUCCESS;
    // All 32 bits are compared: a 1-byte field holding 0xFF is cached as 255, so a defaultValue of
    // 255 matches and gives status 33, while -1 does not.
    if (m_cache == m_descriptor.defaultValue)
        status->status |= STATUS_DEFAULT_BIT;
}

void C_VALUE_ITEM::SetItem(ItemStatus *status)
{
    // Only a request to store changes anything: "apply now" has no meaning
    // for a stored setting, and a request without the store bit asks for no
    // write and succeeds.
    status->status = STATUS_SUCCESS;
    if (status->operation & OPERATION_STORE) {
        if (!WriteValue(status->value)) {
            status->status = STATUS_FAILURE;
            return;
        }
        m_cache = static_cast<int32_t>(status->value);
    }
}

void C_VALUE_ITEM::ReadValue(uint32_t *destination)
{
    *destination = 0xFFFFFFFF;
}

// No backing store: nothing is stored.
bool C_VALUE_ITEM::WriteValue(uint32_t)
{
    return false;
}

uint32_t C_VARIABLE_ITEM::FieldBits(uint32_t value) const
{
    if (m_size == 1)
        return value & 0xFF;
    if (m_size == 2)
        return value & 0xFFFF;
    return value;
}

void C_VARIABLE_ITEM::SetItem(ItemStatus *status)
{
    C_VALUE_ITEM::SetItem(status);
    if ((status->operation & OPERATION_STORE) && status->status == STATUS_SUCCESS)
        m_cache = static_cast<int32_t>(FieldBits(status->value));
}

void C_VARIABLE_ITEM::ReadValue(uint32_t *destination)
{
    *destination = FieldBits(GetVariableField(m_name, *m_guid, m_offset, m_size));
}

bool C_VARIABLE_ITEM::WriteValue(uint32_t value)
{
    return SetVariableField(m_name, *m_guid, m_offset, m_size, value);
}

C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK(const ItemDescriptor &descriptor, uint32_t size, uint32_t offset)
    : C_OCMR_ITEM(descriptor, size, offset)
{
    OutputDebugStringA(format_trace("C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK"));
}

// Leaves value as the caller sent it; setting a status keeps EnterGetItem from turning the call
// into a failure.
void C_OCMR_ITEM_BCLK::GetItem(ItemStatus *status)
{
    status->status = STATUS_SUCCESS;
}

void C_OCMR_ITEM_BCLK::SetItem(ItemStatus *status)
{
    status->status = STATUS_SUCCESS;
}
