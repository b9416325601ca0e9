// The board's six fan headers: where each one's control registers sit in the
// hardware monitor, its place in the BIOS fan settings, and the pins that
// select, sense and enable its DC/PWM mode and low-speed switch.
#pragma once

#include <stdint.h>

// A pin of the board: a PCH pad (by its pad identifier) or a Super I/O GPIO
// (by its pin number, group * 10 + bit), or none.
enum GpioType : uint8_t {
    GPIO_PCH_PAD = 0,
    GPIO_SUPER_IO = 2,
    GPIO_NONE = 3,
};

struct GpioRef {
    uint8_t type;
    uint32_t pchPad;
    uint8_t sioPin;
};

struct FanConfig {
    uint8_t index;   // the fan index the host names the header by
    char name[31];   // display name
    uint8_t Bank;    // hardware-monitor bank of its control registers; 0: no header
    uint8_t fanCode; // its byte in ZelkFanSetupFeatures, and the low-speed items' key
    GpioRef modeSelect;
    GpioRef modeSense;
    uint8_t lowSpeedSwitch; // non-zero: the header has a low-speed control switch
    GpioRef modeEnable;
};

constexpr uint32_t FAN_COUNT = 6;
// The bank of a fan index without a header.
constexpr uint8_t FAN_NO_BANK = 0xFF;

extern const FanConfig kFanTable[FAN_COUNT];

// The bank of the fan's row; FAN_NO_BANK for an index past the table.
uint8_t FanBank(uint32_t fanIndex);
