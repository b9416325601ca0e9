// The start-up chain of group 0x0E, VRM settings: the core rail's load-line
// calibration, the regulator's power phase mode and the graphics rail's
// load-line calibration, each applied at once to the regulator at SMBus 0x20
// under the ACPI global lock.
#pragma once

#include "framework/item_classes.h"
#include "framework/items.h"

// Slots of the objects this chain builds, in link order.
enum VrmSlot : uint32_t {
    VRM_SLOT_HEADER,
    VRM_SLOT_CPU_LOAD_LINE,
    VRM_SLOT_POWER_PHASE,
    VRM_SLOT_GRAPHICS_LOAD_LINE,
    VRM_SLOT_COUNT
};

extern C_ITEM *g_vrmSlots[VRM_SLOT_COUNT];
extern const Chain kVrmChain;

constexpr ItemId VRM_CPU_LOAD_LINE_ITEM = 0x0E080020;
constexpr ItemId VRM_POWER_PHASE_ITEM = 0x0E080026;
constexpr ItemId VRM_GRAPHICS_LOAD_LINE_ITEM = 0x0E08002A;

// One of the regulator's settings, chosen among labelled options. The choice
// starts from the item's byte of the overclocking settings (read once, at
// construction; the BIOS setting is never written) and every new choice goes
// to the regulator at once. Which registers an item drives is looked up by
// its id.
//
// 68 bytes: the variable item (64) and the current option.
class ITEM_PACKED C_VRM_OPTION_ITEM : public C_VARIABLE_ITEM {
  public:
    // oneBased: the setting byte holds the option plus one, 0 meaning none.
    C_VRM_OPTION_ITEM(const ItemDescriptor &descriptor, uint32_t size, uint32_t offset, const char16_t *name,
                      const VariableGuid *guid, bool oneBased);

    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

    uint32_t CurrentOption() const { return m_currentOption; }

  private:
    uint32_t m_currentOption;
};
