// The start-up chain of group 0x13, the RGB LED switches. It has no header
// item: its first link is the item 0x13060040.
#pragma once

#include "framework/item_classes.h"
#include "framework/items.h"

// Slots of the objects this chain builds, in link order.
enum RgbLedSlot : uint32_t { RGB_LED_SLOT_S0_SWITCH, RGB_LED_SLOT_S5_SWITCH, RGB_LED_SLOT_COUNT };

extern C_ITEM *g_rgbLedSlots[RGB_LED_SLOT_COUNT];
extern const Chain kRgbLedChain;

extern const char16_t SETUP_LED_DATA_VARIABLE_NAME[];

// One byte of SetupLedData. The BIOS keeps the switch together with its
// alternate LED option (the companion flag): 0 on with the option, 1 off,
// 2 on, 3 off with the option. The setting is read once, at construction;
// the flag follows the setting at each get, so a set keeps the option the
// last get reported. A set whose write could not reach the BIOS answers
// failure and keeps the setting.
class ITEM_PACKED C_RGB_LED_SWITCH_ITEM : public C_VARIABLE_ITEM {
  public:
    C_RGB_LED_SWITCH_ITEM(const ItemDescriptor &descriptor, uint32_t size, uint32_t offset);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

    uint32_t StoredSetting() const { return m_setting; }
    uint32_t CompanionFlag() const { return m_flag; }

  private:
    uint32_t m_setting;
    uint32_t m_flag;
};
