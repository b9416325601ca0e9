#include "items/fan/fan_table.h"

namespace {

constexpr GpioRef Sio(uint8_t pin)
{
    return GpioRef{GPIO_SUPER_IO, 0, pin};
}
constexpr GpioRef Pad(uint32_t pad)
{
    return GpioRef{GPIO_PCH_PAD, pad, 0};
}

} // namespace

// The pump's header has no mode-enable pin and no low-speed switch; nothing
// reads its mode-enable entry.
const FanConfig kFanTable[FAN_COUNT] = {
    {0, "CPU Fan", 0x02, 0, Sio(71), Pad(0x08050010), 1, Sio(3)},
    {1, "Chassis Fan 1", 0x01, 1, Sio(50), Pad(0x080B000D), 1, Sio(52)},
    {2, "Chassis Fan 2", 0x08, 3, Sio(26), Pad(0x08070011), 1, Sio(27)},
    {3, "Chassis Fan 3", 0x09, 4, Sio(44), Pad(0x080B0009), 1, Sio(45)},
    {4, "Chassis Fan 4", 0x0B, 6, Sio(35), Pad(0x08010008), 1, Sio(36)},
    {5, "AIO Pump", 0x0A, 5, Sio(34), Pad(0x08050015), 0, GpioRef{GPIO_PCH_PAD, 0, 0}},
};

uint8_t FanBank(uint32_t fanIndex)
{
    return fanIndex < FAN_COUNT ? kFanTable[fanIndex].Bank : FAN_NO_BANK;
}
