#include "platform/super_io.h"

#include "framework/trace.h"
#include "platform/bus_mutex.h"
#include "platform/port_io.h"
#include "zl/kernel32.h"
#include "zl/zlio.h"

namespace {

struct SioGpioGroup {
    uint8_t device;
    uint8_t enableMask; // in the device's activation register
    uint8_t direction;  // a set bit makes the pin an input
    uint8_t data;
};

// The row is the tens digit of a pin number. Several groups share a device and differ in their
// enable bit and registers.
constexpr SioGpioGroup kGpioGroups[SIO_GPIO_GROUPS] = {
    {0x08, 0x02, 0xE0, 0xE1}, {0x08, 0x80, 0xF0, 0xF1}, {0x09, 0x01, 0xE0, 0xE1}, {0x09, 0x02, 0xE4, 0xE5},
    {0x09, 0x04, 0xF0, 0xF1}, {0x09, 0x08, 0xF4, 0xF5}, {0x07, 0x01, 0xF4, 0xF5}, {0x07, 0x02, 0xE0, 0xE1},
    {0x07, 0x04, 0xE4, 0xE5}, {0x07, 0x08, 0xE8, 0xE9},
};

// Enters configuration mode, selects the device and indexes the register.
void SioOpen(uint8_t device, uint8_t reg)
{
    OutByte(SIO_INDEX_PORT, SIO_ENTER_KEY);
    OutByte(SIO_INDEX_PORT, SIO_ENTER_KEY);
    OutByte(SIO_INDEX_PORT, SIO_DEVICE_SELECT);
    OutByte(SIO_DATA_PORT, device);
    OutByte(SIO_INDEX_PORT, reg);
}

void SioClose()
{
    OutByte(SIO_INDEX_PORT, SIO_EXIT_KEY);
}

void HwmSelectBank(uint8_t bank)
{
    OutByte(HWM_INDEX_PORT, HWM_BANK_SELECT);
    uint8_t select = InByte(HWM_DATA_PORT);
    OutByte(HWM_INDEX_PORT, HWM_BANK_SELECT);
    OutByte(HWM_DATA_PORT, static_cast<uint8_t>((select & ~HWM_BANK_MASK) | (bank & HWM_BANK_MASK)));
}

// One bit of a register, read and written back in two configuration cycles.
void SioReplaceBit(uint8_t device, uint8_t reg, uint8_t bit, bool set)
{
    // Each of the two calls opens and closes configuration mode itself; the hold in ConfigSioGpio
    // keeps other tools out between them.
    uint8_t value = SioRead(device, reg);
    uint8_t mask = static_cast<uint8_t>(1u << bit);
    SioWrite(device, reg, static_cast<uint8_t>(set ? value | mask : value & ~mask));
}

} // namespace

uint8_t SioRead(uint8_t device, uint8_t reg)
{
    BusMutexHold hold(BusMutex::IsaBus);
    if (!hold.Held())
        return SIO_NOT_OBTAINED;
    SioOpen(device, reg);
    uint8_t value = InByte(SIO_DATA_PORT);
    SioClose();
    return value;
}

void SioWrite(uint8_t device, uint8_t reg, uint8_t value)
{
    BusMutexHold hold(BusMutex::IsaBus);
    if (!hold.Held())
        return;
    SioOpen(device, reg);
    OutByte(SIO_DATA_PORT, value);
    SioClose();
}

void SioSetBits(uint8_t device, uint8_t reg, uint8_t bits)
{
    BusMutexHold hold(BusMutex::IsaBus);
    if (!hold.Held())
        return;
    SioOpen(device, reg);
    OutByte(SIO_DATA_PORT, static_cast<uint8_t>(InByte(SIO_DATA_PORT) | bits));
    SioClose();
}

void SioClearBits(uint8_t device, uint8_t reg, uint8_t bits)
{
    BusMutexHold hold(BusMutex::IsaBus);
    if (!hold.Held())
        return;
    SioOpen(device, reg);
    OutByte(SIO_DATA_PORT, static_cast<uint8_t>(InByte(SIO_DATA_PORT) & ~bits));
    SioClose();
}

uint8_t HwmWindowRead(uint8_t offset)
{
    BusMutexHold hold(BusMutex::IsaBus);
    if (!hold.Held())
        return SIO_NOT_OBTAINED;
    return InByte(static_cast<uint16_t>(HWM_WINDOW_BASE + offset));
}

uint8_t HwmRead(uint8_t bank, uint8_t reg)
{
    BusMutexHold hold(BusMutex::IsaBus);
    if (!hold.Held())
        return SIO_NOT_OBTAINED;
    HwmSelectBank(bank);
    OutByte(HWM_INDEX_PORT, reg);
    return InByte(HWM_DATA_PORT);
}

void HwmWrite(uint8_t bank, uint8_t reg, uint8_t value)
{
    BusMutexHold hold(BusMutex::IsaBus);
    if (!hold.Held())
        return;
    HwmSelectBank(bank);
    OutByte(HWM_INDEX_PORT, reg);
    OutByte(HWM_DATA_PORT, value);
}

// Returns 1 and fills both outputs, or returns 0 and leaves them unwritten when the group is
// outside the table.
uint32_t GetSioGpioGroup(uint8_t group, uint8_t *device, uint8_t *dataRegister)
{
    if (group >= SIO_GPIO_GROUPS)
        return 0;
    *device = kGpioGroups[group].device;
    *dataRegister = kGpioGroups[group].data;
    return 1;
}

void OemLib::ConfigSioGpio(uint8_t pin, uint8_t inOut, uint8_t level)
{
    OutputDebugStringA(
        format_trace("OemLib::ConfigSioGpio, Pin = %d, InOut = %d, Level = %d.\n", pin, inOut, level));
    // Pin numbers are decimal, group then bit: 73 is group 7, bit 3, so device 0x07 with direction
    // register 0xE0 and data register 0xE1.
    uint8_t bit = pin % 10;
    uint8_t group = pin / 10;
    if (bit >= SIO_GPIO_BITS || group >= SIO_GPIO_GROUPS) {
        OutputDebugStringA(format_trace("Pin Number over 7 or Pin Group over 9.\n"));
        return;
    }
    // The pin's changes are one sequence to the other tools on the chip.
    BusMutexHold hold(BusMutex::IsaBus);
    if (!hold.Held())
        return;
    const SioGpioGroup &g = kGpioGroups[group];
    // Setting bits rather than writing the register keeps the device's other groups active.
    SioSetBits(g.device, SIO_ACTIVATE, g.enableMask);
    // For an input only the direction changes and `level` is ignored.
    if (inOut != 0) {
        SioReplaceBit(g.device, g.direction, bit, true);
    } else {
        SioReplaceBit(g.device, g.direction, bit, false);
        SioReplaceBit(g.device, g.data, bit, level != 0);
    }
}
