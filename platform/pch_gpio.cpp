#include "platform/pch_gpio.h"

#include "framework/trace.h"
#include "platform/physical.h"
#include "zl/kernel32.h"

namespace {

struct PadGroup {
    uint8_t portId;
    uint16_t padConfigOffset;
    uint8_t padCount;
};

// The GPIO communities by group index: the sideband port of the community
// and where the group's pad configuration registers begin in it.
constexpr PadGroup kGroups[] = {
    {0x6E, 0x700, 25}, {0x6E, 0x890, 23}, {0x6E, 0xA00, 12}, {0x6E, 0xAC0, 27}, {0x6E, 0xC70, 8},
    {0x6D, 0x700, 24}, {0x6D, 0x880, 8},  {0x6D, 0x900, 24}, {0x6C, 0x700, 17}, {0x6B, 0x700, 9},
    {0x6B, 0x790, 16}, {0x6B, 0x890, 24}, {0x6B, 0xA10, 84}, {0x6A, 0x700, 8},  {0x6A, 0x780, 23},
    {0x6A, 0x8F0, 15}, {0x6A, 0x9E0, 24}, {0x69, 0x700, 25}, {0x69, 0x890, 9},  {0x69, 0x920, 14},
};
constexpr uint32_t GROUP_COUNT = sizeof kGroups / sizeof kGroups[0];

} // namespace

// Pad 0x00010002 is group 1, pad 2: port 0x6E and offset 0x890 + 2 * 16 = 0x8B0, hence address
// 0xE06E08B0. Bits 31-24 and 15-8 of the identifier are ignored.
uint32_t PchGpioPadToMmioAddress(uint32_t pad)
{
    uint32_t group = (pad >> 16) & 0xFF;
    uint32_t number = pad & 0xFF;
    // A pad outside the table has no registers: answering 0 keeps every
    // operation from touching memory on its behalf.
    if (group >= GROUP_COUNT || number >= kGroups[group].padCount) {
        OutputDebugStringA(format_trace("PchGpioPadToMmioAddress, GpioPad = 0x%x is not a pad.\n", pad));
        return 0;
    }
    uint32_t portId = kGroups[group].portId;
    uint32_t offset = kGroups[group].padConfigOffset + number * PCH_PAD_CONFIG_SIZE;
    OutputDebugStringA(format_trace("PchGpioPadToMmioAddress, GpioPad = 0x%x, Pid = 0x%x, Offset = 0x%x.\n",
                                    pad, portId, offset));
    return PCH_SIDEBAND_BASE + portId * PCH_PORT_WINDOW + offset;
}

uint32_t PchGpioSetInput(uint32_t pad)
{
    uint32_t address = PchGpioPadToMmioAddress(pad);
    if (address == 0)
        return PHYS_UNMAPPED;
    // The control byte's other bits are written back as read; one that
    // could not be read is not written over.
    uint8_t control = 0;
    uint32_t result = ReadPhys8(address + 1, &control);
    if (result != PHYS_OK)
        return result;
    control = static_cast<uint8_t>((control | (PAD_OUTPUT_DISABLE >> 8)) & ~(PAD_INPUT_DISABLE >> 8));
    return WritePhys8(address + 1, control);
}

uint32_t PchGpioSetOutput(uint32_t pad, uint32_t level)
{
    uint32_t address = PchGpioPadToMmioAddress(pad);
    if (address == 0)
        return PHYS_UNMAPPED;
    // Each byte's other bits are written back as read; one that could not be
    // read is not written over, and the first failure is the result.
    uint8_t control = 0;
    uint32_t result = ReadPhys8(address + 1, &control);
    if (result != PHYS_OK)
        return result;
    control = static_cast<uint8_t>((control & ~(PAD_OUTPUT_DISABLE >> 8)) | (PAD_INPUT_DISABLE >> 8));
    result = WritePhys8(address + 1, control);
    if (result != PHYS_OK)
        return result;
    uint8_t levels = 0;
    result = ReadPhys8(address, &levels);
    if (result != PHYS_OK)
        return result;
    if (level != 0)
        levels |= PAD_OUTPUT_LEVEL;
    else
        levels &= ~PAD_OUTPUT_LEVEL;
    return WritePhys8(address, levels);
}

// Gives 1 for a high input and 0 for a low one; an identifier that is not a pad also reads as 0.
uint32_t PchGpioGetInput(uint32_t pad)
{
    uint32_t address = PchGpioPadToMmioAddress(pad);
    if (address == 0)
        return 0;
    uint8_t levels = 0;
    ReadPhys8(address, &levels);
    return (levels & PAD_INPUT_LEVEL) != 0;
}

uint32_t PchGpioGetMode(uint32_t pad)
{
    uint32_t address = PchGpioPadToMmioAddress(pad);
    if (address == 0)
        return PAD_MODE_BOTH_ENABLED;
    uint16_t w = 0;
    ReadPhys16(address, &w);
    // Bits 8 and 9 are disable bits, so 0x100 alone means output off and input on. When only the
    // input is off, bit 0 tells the driven level: 0x201 is an output held high.
    if ((w & 0x300) == 0x100)
        return PAD_MODE_INPUT;
    if ((w & 0x301) == 0x200)
        return PAD_MODE_OUTPUT_LOW;
    if ((w & 0x301) == 0x201)
        return PAD_MODE_OUTPUT_HIGH;
    if ((w & 0x300) == 0x300)
        return PAD_MODE_BOTH_DISABLED;
    return PAD_MODE_BOTH_ENABLED;
}
