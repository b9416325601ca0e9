#include "items/setup/rgb_led_chain.h"

#include "platform/acpi.h"
#include "platform/mailbox.h"

C_ITEM *g_rgbLedSlots[RGB_LED_SLOT_COUNT];

const char16_t SETUP_LED_DATA_VARIABLE_NAME[] = u"SetupLedData";

namespace {

constexpr uint32_t GLOBAL_LOCK_TRIES = 3000;

// Each stored setting's switch value and companion flag, indexed by setting.
struct LedSetting {
    uint32_t value;
    uint32_t flag;
};
// SetItem must stay the inverse of this table: off with flag 1 is stored as 3, and row 3 reads
// back as {0, 1}.
constexpr LedSetting kSettings[] = {{1, 1}, {0, 0}, {1, 0}, {0, 1}};
constexpr uint32_t SETTING_COUNT = sizeof(kSettings) / sizeof(kSettings[0]);

} // namespace

C_RGB_LED_SWITCH_ITEM::C_RGB_LED_SWITCH_ITEM(const ItemDescriptor &descriptor, uint32_t size, uint32_t offset)
    : C_VARIABLE_ITEM(descriptor, SETUP_LED_DATA_VARIABLE_NAME, &SETUP_VARIABLE_GUID, size, offset),
      m_setting(0), m_flag(0)
{
    ItemStatus local{};
    // The qualified call fetches the raw byte; a plain GetItem would run this class's own
    // override, which decodes m_setting instead.
    C_VALUE_ITEM::GetItem(&local);
    m_setting = local.value;
}

void C_RGB_LED_SWITCH_ITEM::GetItem(ItemStatus *status)
{
    // A setting the BIOS does not define leaves the value and the flag as
    // they were.
    if (m_setting < SETTING_COUNT) {
        status->value = kSettings[m_setting].value;
        m_flag = kSettings[m_setting].flag;
    }
    status->status = STATUS_SUCCESS;
}

void C_RGB_LED_SWITCH_ITEM::SetItem(ItemStatus *status)
{
    // The switch is off (0) or on (1); anything else is refused unwritten.
    if (status->value >= static_cast<uint32_t>(m_descriptor.count)) {
        status->status = STATUS_FAILURE;
        return;
    }
    uint32_t v = status->value & 0xFF;
    uint32_t setting;
    if (v == 1 && m_flag == 1)
        setting = 0;
    else if (v == 0 && m_flag == 0)
        setting = 1;
    else if (v == 1 && m_flag == 0)
        setting = 2;
    else
        setting = 3;

    if (AcquireGlobalLock(GLOBAL_LOCK_TRIES) == 0)
        return;
    // The field's write as WriteValue makes it, with its result: a request
    // that never reached the BIOS mailbox keeps the setting as it was.
    bool stored = SetVariableField(m_name, *m_guid, m_offset, m_size, setting);
    ReleaseGlobalLock();
    if (!stored) {
        status->status = STATUS_FAILURE;
        return;
    }
    m_setting = setting;
    status->status = STATUS_SUCCESS;
}

namespace {

constexpr ItemDescriptor LedSwitch(ItemId id, const char *name)
{
    return ItemDescriptor{.id = id, .name = name, .defaultValue = 1, .step = 1, .count = 2};
}

constexpr uint32_t LED_S0_OFFSET = 3;
constexpr uint32_t LED_S5_OFFSET = 4;

constexpr ChainLink kLinks[] = {
    ItemLink<g_rgbLedSlots, RGB_LED_SLOT_S0_SWITCH, C_RGB_LED_SWITCH_ITEM, 1, LED_S0_OFFSET>(
        LedSwitch(0x13060040, "RGB LED S0 Switch")),
    ItemLink<g_rgbLedSlots, RGB_LED_SLOT_S5_SWITCH, C_RGB_LED_SWITCH_ITEM, 1, LED_S5_OFFSET>(
        LedSwitch(0x13060044, "RGB LED S5 Switch")),
};

} // namespace

constinit const Chain kRgbLedChain = MakeChain(kLinks);
