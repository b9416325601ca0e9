// Board voltages outside the processor: the core and graphics rails of the
// external regulator at SMBus 0x20 (as an absolute voltage identifier or as
// an offset, whichever mode the regulator is in when the plug-in loads), the
// three outputs of the regulator at SMBus 0x10 (signed steps around a zero
// index), and four small rails that a PCH pad switches between their lower
// and higher voltage.
#pragma once

#include "framework/item_classes.h"

constexpr ItemId VRM_CORE_VOLTAGE_ITEM = 0x03020027;
constexpr ItemId VRM_GRAPHICS_VOLTAGE_ITEM = 0x03020061;
constexpr ItemId MEMORY_CONTROLLER_VOLTAGE_ITEM = 0x0302001B;

// The regulator of the core and graphics rails, 7-bit SMBus address.
constexpr uint8_t VRM_SMBUS_ADDRESS = 0x20;
// The regulator of the three further outputs, in the 8-bit form the catalogue
// gives (the 7-bit address 0x10 shifted left by one).
constexpr uint8_t MISC_VRM_SMBUS_ADDRESS_8BIT = 0x20;

// Voltage identifier 71 is 600 mV; a step is 5 mV either way.
constexpr int32_t VRM_IDENTIFIER_600MV = 71;
constexpr int32_t VRM_IDENTIFIER_MAX = 255;
// Bit 6 of a rail's first mode register, read at construction: the
// regulator is in voltage-identifier mode.
constexpr uint8_t VRM_MODE1_IDENTIFIER_MODE = 0x40;

// The core or graphics rail of the regulator at SMBus 0x20. The mode, range
// and zero index are those the regulator showed at construction; whether the
// offset registers carry part of an identifier is read with each voltage.
class ITEM_PACKED C_VRM_VOLTAGE : public C_OCMR_ITEM {
  public:
    // fieldSize and ocmrOffset name the item's (unused) settings field; the
    // registers are the rail's two mode registers and its identifier
    // register.
    C_VRM_VOLTAGE(const ItemDescriptor &descriptor, uint32_t fieldSize, uint32_t ocmrOffset,
                  uint8_t modeRegister1, uint8_t modeRegister2, uint8_t voltageRegister);

    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

  private:
    bool IdentifierMode() const { return (m_modeValue1 & VRM_MODE1_IDENTIFIER_MODE) != 0; }
    bool IsGraphics() const { return m_itemId == VRM_GRAPHICS_VOLTAGE_ITEM; }
    // The first of the rail's offset registers (0x07 core, 0x2B graphics).
    uint8_t FirstOffsetRegister() const { return IsGraphics() ? 0x2B : 0x07; }
    // The code to every offset register of the rail; false at the first
    // write that did not go through.
    bool WriteOffsetRegisters(uint8_t code);

    uint8_t m_modeRegister1;
    uint8_t m_modeRegister2;
    uint8_t m_voltageRegister;
    int32_t m_zeroIndex;
    uint32_t m_itemId;
    uint8_t m_modeValue1;
    uint8_t m_modeValue2;
};

// An output of the regulator at SMBus 0x10: its register holds a
// sign-magnitude step count from the zero index (bit 7 set: below it). The
// settings field holds value + 1, 0 meaning never set.
class ITEM_PACKED C_MISC_VOLTAGE : public C_OCMR_ITEM {
  public:
    C_MISC_VOLTAGE(const ItemDescriptor &descriptor, uint32_t fieldSize, uint32_t ocmrOffset,
                   uint8_t address8bit, uint8_t reg);

    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

  private:
    uint8_t m_address;
    uint8_t m_register;
    int32_t m_zeroIndex;
};

// A rail that a PCH pad switches: value 0 the lower voltage (pad released),
// 1 the higher voltage (pad driven high). The settings field holds value + 1.
class ITEM_PACKED C_GPIO_RAIL_ITEM : public C_OCMR_ITEM {
  public:
    C_GPIO_RAIL_ITEM(const ItemDescriptor &descriptor, uint32_t fieldSize, uint32_t ocmrOffset)
        : C_OCMR_ITEM(descriptor, fieldSize, ocmrOffset)
    {
    }

    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

  private:
    uint32_t Pad() const;
};
