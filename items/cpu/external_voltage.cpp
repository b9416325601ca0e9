#include "items/cpu/external_voltage.h"

#include "framework/trace.h"
#include "platform/bus_mutex.h"
#include "platform/pch_gpio.h"
#include "platform/physical.h"
#include "platform/smbus.h"
#include "zl/kernel32.h"

namespace {

constexpr uint8_t MODE1_IDENTIFIER_OUTPUT = 0x10;
constexpr uint8_t MODE2_OFFSET_IN_USE = 0x20;

constexpr uint8_t CORE_IDENTIFIER_REGISTER = 0x14;
constexpr uint8_t GRAPHICS_IDENTIFIER_REGISTER = 0x32;
// WriteOffsetRegisters gives every register of a rail the same code, so reading the first one back
// is enough. That first entry must stay equal to what FirstOffsetRegister returns.
constexpr uint8_t CORE_OFFSET_REGISTERS[] = {0x07, 0x08, 0x09, 0x0A};
constexpr uint8_t GRAPHICS_OFFSET_REGISTERS[] = {0x2B, 0x2C};

constexpr uint16_t INTEL_VENDOR_ID = 0x8086;

// Offset mode: index 127 is no offset, each step 5 mV from -635 mV.
constexpr uint32_t OFFSET_MODE_BASE = 0x00FFFD85; // -635 in the base word's low 24 bits
constexpr int32_t OFFSET_MODE_ZERO = 127;

uint8_t ReadByte(uint8_t address, uint8_t reg)
{
    return static_cast<uint8_t>(SmbusReadByte(address, reg));
}

// A register of the core and graphics regulator; a read whose transfer failed
// answers more than a byte.
bool ReadVrmRegister(uint8_t reg, uint8_t *value)
{
    const uint32_t result = SmbusReadByte(VRM_SMBUS_ADDRESS, reg);
    *value = static_cast<uint8_t>(result);
    return result <= 0xFF;
}

bool WriteVrmRegister(uint8_t reg, uint8_t value)
{
    return SmbusWriteByte(VRM_SMBUS_ADDRESS, reg, value) == SMBUS_OK;
}

// The pad of each rail item.
struct RailPad {
    ItemId id;
    // Must not be 0, which Pad returns for an item without a row.
    uint32_t pad;
};

constexpr RailPad kRailPads[] = {
    {0x03020035, 0x08000014}, // CPU 1.8V small rail
    {0x03020037, 0x08000013}, // PCH core voltage
    {0x03020038, 0x08000015}, // PCH 1.05V primary voltage
    {0x03020039, 0x08110015}, // PCH 1.8V primary voltage
};

} // namespace

// ---------------------------------------------------------------------------
// C_VRM_VOLTAGE

C_VRM_VOLTAGE::C_VRM_VOLTAGE(const ItemDescriptor &descriptor, uint32_t fieldSize, uint32_t ocmrOffset,
                             uint8_t modeRegister1, uint8_t modeRegister2, uint8_t voltageRegister)
    : C_OCMR_ITEM(descriptor, fieldSize, ocmrOffset), m_modeRegister1(modeRegister1),
      m_modeRegister2(modeRegister2), m_voltageRegister(voltageRegister), m_zeroIndex(0),
      m_itemId(descriptor.id), m_modeValue1(0), m_modeValue2(0)
{
    // IdentifierMode tests bit 6 of this stored byte, not the live register. SetItem changes only
    // bit 4 of that register, so its writes leave the choice of coding alone.
    m_modeValue1 = ReadByte(VRM_SMBUS_ADDRESS, m_modeRegister1);
    m_modeValue2 = ReadByte(VRM_SMBUS_ADDRESS, m_modeRegister2);
    OutputDebugStringA(
        format_trace("C_VRM_VOLTAGE::C_VRM_VOLTAGE ModeReg1 = 0x%x, ModeReg2 = 0x%x, VolReg = 0x%x\n",
                     m_modeRegister1, m_modeRegister2, m_voltageRegister));
    OutputDebugStringA(
        format_trace("C_VRM_VOLTAGE::C_VRM_VOLTAGE ModeValue1 = 0x%x, ModeValue2 = 0x%x, ID = 0x%x\n",
                     m_modeValue1, m_modeValue2, m_itemId));

    // The graphics rail is the user's only with the processor's own graphics.
    IsIgdEnabled(&IgdEnabled);
    uint16_t vendor = 0;
    ReadIgdVendorId(&vendor);
    if (vendor != INTEL_VENDOR_ID && m_itemId == VRM_GRAPHICS_VOLTAGE_ITEM) {
        // The early return leaves the catalogue's range and the constructor's register in place,
        // with a zero index of 0.
        m_descriptor.flags |= ITEM_INTERNAL;
        return;
    }

    if (IdentifierMode()) {
        // Index 0 is 600 mV and index 220 is 600 + 220 * 5 = 1700 mV. That top index needs
        // identifier 71 + 220 = 291, more than a byte holds, hence the split in SetItem.
        m_descriptor.base = 600;
        m_descriptor.step = 5;
        m_descriptor.count = 221;
        m_descriptor.defaultValue = 0;
        m_voltageRegister = IsGraphics() ? GRAPHICS_IDENTIFIER_REGISTER : CORE_IDENTIFIER_REGISTER;
    } else {
        // Indexes 0 to 254 span -635 mV to +635 mV, symmetric around index 127.
        m_descriptor.base = OFFSET_MODE_BASE;
        m_descriptor.step = 5;
        m_descriptor.count = 255;
        m_descriptor.defaultValue = OFFSET_MODE_ZERO;
        m_voltageRegister = FirstOffsetRegister();
    }
    // Copied only after the mode has set the default. The identifier arithmetic in GetItem and
    // SetItem counts from this copy, while the offset branches use OFFSET_MODE_ZERO directly.
    m_zeroIndex = m_descriptor.defaultValue;
}

void C_VRM_VOLTAGE::GetItem(ItemStatus *status)
{
    // The regulator's registers are read and written under one hold of the
    // SMBus mutex; one another tool keeps fails the call before any transfer.
    BusMutexHold hold(BusMutex::Smbus);
    if (!hold.Held()) {
        status->status = STATUS_FAILURE;
        return;
    }
    // A register that could not be read gives no voltage: the call fails
    // rather than answering one made from a zero byte.
    uint8_t r = 0;
    if (!ReadVrmRegister(m_voltageRegister, &r)) {
        status->status = STATUS_FAILURE;
        return;
    }
    OutputDebugStringA(
        format_trace("C_VRM_VOLTAGE::GetItem VolReg value = 0x%x, ID = 0x%x, ModeValue1 = 0x%x\n", r,
                     m_itemId, m_modeValue1));
    if (m_itemId == VRM_CORE_VOLTAGE_ITEM || m_itemId == VRM_GRAPHICS_VOLTAGE_ITEM) {
        int32_t value;
        if (IdentifierMode()) {
            value = m_zeroIndex + r - VRM_IDENTIFIER_600MV;
            // An identifier above 255 carries its rest in the offset
            // registers, which the regulator adds while mode 2's offset bit
            // is set. A set turns that bit on and off, so it is read with the
            // identifier, not taken from the load.
            uint8_t mode2 = 0;
            if (!ReadVrmRegister(m_modeRegister2, &mode2)) {
                status->status = STATUS_FAILURE;
                return;
            }
            if (mode2 & MODE2_OFFSET_IN_USE) {
                uint8_t carry = 0;
                if (!ReadVrmRegister(FirstOffsetRegister(), &carry)) {
                    status->status = STATUS_FAILURE;
                    return;
                }
                value += carry;
            }
        } else if (r < 0x80) {
            value = r + OFFSET_MODE_ZERO;
        } else if (r > 0x80) {
            value = r - 129;
        } else {
            value = OFFSET_MODE_ZERO;
        }
        status->value = static_cast<uint32_t>(value);
        OutputDebugStringA(format_trace("C_VRM_VOLTAGE::GetItem pStatus->value = 0x%x\n", status->value));
    } else {
        status->value = 0;
    }
    status->status = STATUS_SUCCESS;
}

bool C_VRM_VOLTAGE::WriteOffsetRegisters(uint8_t code)
{
    if (IsGraphics()) {
        for (uint8_t reg : GRAPHICS_OFFSET_REGISTERS)
            if (!WriteVrmRegister(reg, code))
                return false;
    } else {
        for (uint8_t reg : CORE_OFFSET_REGISTERS)
            if (!WriteVrmRegister(reg, code))
                return false;
    }
    return true;
}

void C_VRM_VOLTAGE::SetItem(ItemStatus *status)
{
    OutputDebugStringA(format_trace("C_VRM_VOLTAGE::SetItem pStatus->value = 0x%x\n", status->value));
    // A value outside the item's range would reach the regulator as some
    // other voltage (the codes wrap), so it is refused before any traffic.
    if (!IndexInRange(m_descriptor.count, status->value)) {
        status->status = STATUS_FAILURE;
        return;
    }
    // Nothing is persisted: only "apply now" does anything.
    if (status->operation & OPERATION_APPLY) {
        BusMutexHold hold(BusMutex::Smbus);
        if (!hold.Held()) {
            status->status = STATUS_FAILURE;
            return;
        }
        // Both mode registers are read before anything is written: their
        // other bits (the identifier mode, the power phase bits) are kept as
        // read, and a register that could not be read would be written over
        // bits taken as zero. Then the set writes nothing and fails.
        uint8_t mode1 = 0, mode2 = 0;
        if (!ReadVrmRegister(m_modeRegister1, &mode1) || !ReadVrmRegister(m_modeRegister2, &mode2)) {
            status->status = STATUS_FAILURE;
            return;
        }
        // A write that does not go through leaves the rail short of the
        // voltage asked for: the set stops there and fails.
        bool written;
        if (IdentifierMode()) {
            const uint8_t identifierRegister =
                IsGraphics() ? GRAPHICS_IDENTIFIER_REGISTER : CORE_IDENTIFIER_REGISTER;
            const uint8_t mode2Plain = static_cast<uint8_t>(mode2 & ~MODE2_OFFSET_IN_USE);
            written =
                WriteVrmRegister(m_modeRegister1, static_cast<uint8_t>(mode1 | MODE1_IDENTIFIER_OUTPUT)) &&
                WriteVrmRegister(m_modeRegister2, mode2Plain);
            int32_t identifier = VRM_IDENTIFIER_600MV + static_cast<int32_t>(status->value) - m_zeroIndex;
            if (written && identifier > VRM_IDENTIFIER_MAX) {
                // The rest above 255 goes to the offset registers, which
                // mode 2's offset bit makes the regulator add.
                written =
                    WriteOffsetRegisters(static_cast<uint8_t>(identifier - VRM_IDENTIFIER_MAX)) &&
                    WriteVrmRegister(m_modeRegister2, static_cast<uint8_t>(mode2Plain | MODE2_OFFSET_IN_USE));
                identifier = VRM_IDENTIFIER_MAX;
            }
            written = written && WriteVrmRegister(identifierRegister, static_cast<uint8_t>(identifier));
            OutputDebugStringA(format_trace("C_VRM_VOLTAGE::SetItem VID = 0x%x\n", identifier));
        } else {
            const uint8_t code = static_cast<uint8_t>(status->value < static_cast<uint32_t>(OFFSET_MODE_ZERO)
                                                          ? status->value + 129
                                                          : status->value - OFFSET_MODE_ZERO);
            written =
                WriteVrmRegister(m_modeRegister1, static_cast<uint8_t>(mode1 & ~MODE1_IDENTIFIER_OUTPUT)) &&
                WriteVrmRegister(m_modeRegister2, static_cast<uint8_t>(mode2 | MODE2_OFFSET_IN_USE)) &&
                WriteOffsetRegisters(code);
            OutputDebugStringA(format_trace("C_VRM_VOLTAGE::SetItem Offset = 0x%x\n", code));
        }
        if (!written) {
            status->status = STATUS_FAILURE;
            return;
        }
    }
    status->status = STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// C_MISC_VOLTAGE

C_MISC_VOLTAGE::C_MISC_VOLTAGE(const ItemDescriptor &descriptor, uint32_t fieldSize, uint32_t ocmrOffset,
                               uint8_t address8bit, uint8_t reg)
    : C_OCMR_ITEM(descriptor, fieldSize, ocmrOffset), m_address(address8bit), m_register(reg), m_zeroIndex(0)
{
    // This item's zero index is 11 whatever the catalogue says. It has to be set before the copy
    // below, which GetItem and SetItem count from.
    if (descriptor.id == MEMORY_CONTROLLER_VOLTAGE_ITEM)
        m_descriptor.defaultValue = 11;
    m_zeroIndex = m_descriptor.defaultValue;
}

void C_MISC_VOLTAGE::GetItem(ItemStatus *status)
{
    OutputDebugStringA(format_trace("C_MISC_VOLTAGE::GetItem Start...\n"));
    BusMutexHold hold(BusMutex::Smbus);
    if (!hold.Held()) {
        status->status = STATUS_FAILURE;
        return;
    }
    // The catalogue's 8-bit address 0x20 becomes the 7-bit 0x10 that the SMBus calls take.
    const uint8_t r = ReadByte(static_cast<uint8_t>(m_address >> 1), m_register);
    // With a zero index of 11, register 0x83 reads as 11 - 3 = 8 and 0x03 as 11 + 3 = 14.
    int32_t value;
    if (r == 0)
        value = m_zeroIndex;
    else if (r & 0x80)
        value = m_zeroIndex - (r & 0x7F);
    else
        value = m_zeroIndex + r;
    status->value = static_cast<uint32_t>(value);
    status->status = STATUS_SUCCESS;
    OutputDebugStringA(format_trace("C_MISC_VOLTAGE::GetItem: pStatus->value = 0x%x\n", status->value));
}

void C_MISC_VOLTAGE::SetItem(ItemStatus *status)
{
    OutputDebugStringA(format_trace("C_MISC_VOLTAGE::SetItem Start...\n"));
    // A value outside the item's range would reach the regulator as some
    // other voltage (the codes wrap), so it is refused before any traffic.
    if (!IndexInRange(m_descriptor.count, status->value)) {
        status->status = STATUS_FAILURE;
        return;
    }
    // The set succeeds only when every write it asked for took: the setting
    // stored, the regulator's register written.
    bool written = true;
    if (status->operation & OPERATION_STORE)
        written = WriteValue(status->value + 1);
    if (status->operation & OPERATION_APPLY) {
        BusMutexHold hold(BusMutex::Smbus);
        if (!hold.Held()) {
            status->status = STATUS_FAILURE;
            return;
        }
        const int32_t value = static_cast<int32_t>(status->value);
        const uint32_t nVolIndex = value >= m_zeroIndex ? static_cast<uint32_t>(value - m_zeroIndex)
                                                        : static_cast<uint32_t>(m_zeroIndex - value) | 0x80;
        if (nVolIndex <= 0xFF && SmbusWriteByte(static_cast<uint8_t>(m_address >> 1), m_register,
                                                static_cast<uint8_t>(nVolIndex)) != SMBUS_OK)
            written = false;
        OutputDebugStringA(format_trace("C_MISC_VOLTAGE::SetItem nVolIndex = %x\n", nVolIndex));
    }
    status->status = written ? STATUS_SUCCESS : STATUS_FAILURE;
}

// ---------------------------------------------------------------------------
// C_GPIO_RAIL_ITEM

uint32_t C_GPIO_RAIL_ITEM::Pad() const
{
    for (const RailPad &r : kRailPads)
        if (r.id == m_descriptor.id)
            return r.pad;
    // No row for this item: GetItem then reports 0 and SetItem leaves the pads untouched, both
    // with success.
    return 0;
}

void C_GPIO_RAIL_ITEM::GetItem(ItemStatus *status)
{
    const uint32_t pad = Pad();
    // Any pad mode other than output high, an input included, counts as the lower voltage.
    status->value = pad != 0 && PchGpioGetMode(pad) == PAD_MODE_OUTPUT_HIGH ? 1 : 0;
    status->status = STATUS_SUCCESS;
}

void C_GPIO_RAIL_ITEM::SetItem(ItemStatus *status)
{
    // The set succeeds only when every write it asked for took: the setting
    // stored, the pad driven or released.
    bool written = true;
    if (status->operation & OPERATION_STORE)
        written = WriteValue(status->value + 1);
    const uint32_t pad = Pad();
    if ((status->operation & OPERATION_APPLY) && pad != 0) {
        const uint32_t result = (status->value & 1) ? PchGpioSetOutput(pad, 1) : PchGpioSetInput(pad);
        if (result != PHYS_OK)
            written = false;
    }
    status->status = written ? STATUS_SUCCESS : STATUS_FAILURE;
}
