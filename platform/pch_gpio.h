// The PCH's general-purpose pads, reached through their configuration
// registers in the sideband window: direction and level of the pads that
// drive or sense board rails and fan signals.
#pragma once

#include <stdint.h>

constexpr uint32_t PCH_SIDEBAND_BASE = 0xE0000000;
constexpr uint32_t PCH_PORT_WINDOW = 0x10000;
constexpr uint32_t PCH_PAD_CONFIG_SIZE = 16;

// First configuration double word of a pad.
constexpr uint32_t PAD_OUTPUT_LEVEL = 1u << 0;
constexpr uint32_t PAD_INPUT_LEVEL = 1u << 1;
constexpr uint32_t PAD_OUTPUT_DISABLE = 1u << 8;
constexpr uint32_t PAD_INPUT_DISABLE = 1u << 9;

// Mode codes of PchGpioGetMode.
constexpr uint32_t PAD_MODE_BOTH_ENABLED = 0x00;
constexpr uint32_t PAD_MODE_INPUT = 0x01;
constexpr uint32_t PAD_MODE_BOTH_DISABLED = 0x03;
constexpr uint32_t PAD_MODE_OUTPUT_LOW = 0x10;
constexpr uint32_t PAD_MODE_OUTPUT_HIGH = 0x11;

// A pad identifier: bits 23-16 the group, bits 7-0 the pad within it.
// The address of its first configuration double word; 0 for a pad the
// board does not have.
uint32_t PchGpioPadToMmioAddress(uint32_t pad);
uint32_t PchGpioSetInput(uint32_t pad);
uint32_t PchGpioSetOutput(uint32_t pad, uint32_t level);
uint32_t PchGpioGetInput(uint32_t pad);
uint32_t PchGpioGetMode(uint32_t pad);
