// The power-management ICs of the DDR5 modules, at SMBus 0x48-0x4B (module
// positions 0 to 3): the module voltages, the SPD hub's two low-voltage
// outputs, the switching frequencies and the current capability, read and
// written in the PMIC registers of one module or of every present one, and
// which positions carry a module.
#pragma once

#include "framework/items.h"

constexpr ItemId PMIC_EXISTS_ITEM = 0x030E0019;
constexpr ItemId PMIC_SELECT_ITEM = 0x030E001A;
// The settings byte that chooses the VDD and VDDQ step (10 mV when it is 2).
constexpr ItemId OCMR_DRAM_VOLTAGE_STEP = 0x03FF0020;

constexpr uint8_t PMIC_FIRST_ADDRESS = 0x48;
constexpr uint32_t PMIC_POSITIONS = 4;
constexpr uint8_t PMIC_PRESENCE_REGISTER = 0x29;
constexpr uint8_t PMIC_SELECT_ALL = 0xFF;

// One field of the PMIC registers; which field follows from the item's id.
class ITEM_PACKED C_DRAM_PMIC_ITEM : public C_ITEM {
  public:
    C_DRAM_PMIC_ITEM(const ItemDescriptor &descriptor, uint8_t reg);

    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

  private:
    uint8_t m_register;
};

// "does pmic exist" (reports the present positions in the data area) and
// "pmic select" (which module the field items address: 0xFF all present
// ones, reads from the first; n the module at 0x48 + n).
class ITEM_PACKED C_PMIC_SELECT_ITEM : public C_ITEM {
  public:
    explicit C_PMIC_SELECT_ITEM(const ItemDescriptor &descriptor);

    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

  private:
    uint8_t m_selection;
};
