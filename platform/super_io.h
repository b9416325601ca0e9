// The board's Super I/O chip: the configuration registers of its logical
// devices behind the index/data pair 0x2E/0x2F, the banked hardware-monitor
// registers behind 0x295/0x296, the monitor's I/O window and its
// general-purpose pins. Every routine holds the ISA-bus mutex of the Windows
// hardware tools around its port accesses (nested in a hold its caller may
// already have, platform/bus_mutex.h); callers that share the chip with the
// firmware hold the ACPI global lock around them, and take the mutex after it
// when a sequence of accesses must not be split by another tool.
#pragma once

#include <stdint.h>

constexpr uint16_t SIO_INDEX_PORT = 0x2E;
constexpr uint16_t SIO_DATA_PORT = 0x2F;
// Two writes of the enter key open configuration mode, the exit key closes it.
constexpr uint8_t SIO_ENTER_KEY = 0x87;
constexpr uint8_t SIO_EXIT_KEY = 0xAA;
constexpr uint8_t SIO_DEVICE_SELECT = 0x07;
constexpr uint8_t SIO_ACTIVATE = 0x30;

constexpr uint16_t HWM_INDEX_PORT = 0x295;
constexpr uint16_t HWM_DATA_PORT = 0x296;
// Bits 3-0 select the bank; bits 7-4 belong to the chip and are kept.
constexpr uint8_t HWM_BANK_SELECT = 0x4E;
constexpr uint8_t HWM_BANK_MASK = 0x0F;

// The monitor's readings, one byte a port.
constexpr uint16_t HWM_WINDOW_BASE = 0x0A00;

// What a read answers when another tool kept the ISA-bus mutex past the
// wait: the byte of a chip that does not answer. Writes are then not made.
constexpr uint8_t SIO_NOT_OBTAINED = 0xFF;

// A Super I/O pin number is group * 10 + bit.
constexpr uint8_t SIO_GPIO_GROUPS = 10;
constexpr uint8_t SIO_GPIO_BITS = 8;

// Each a complete configuration cycle: enter, select the device, access the
// register, leave.
uint8_t SioRead(uint8_t device, uint8_t reg);
void SioWrite(uint8_t device, uint8_t reg, uint8_t value);
void SioSetBits(uint8_t device, uint8_t reg, uint8_t bits);
void SioClearBits(uint8_t device, uint8_t reg, uint8_t bits);

// The bank is selected again at every access.
uint8_t HwmRead(uint8_t bank, uint8_t reg);
void HwmWrite(uint8_t bank, uint8_t reg, uint8_t value);
// One byte of the monitor's I/O window, at HWM_WINDOW_BASE + offset.
uint8_t HwmWindowRead(uint8_t offset);

// The logical device and data register of a GPIO group; 0 for a group the
// chip does not have (the outputs are then left alone), 1 otherwise.
uint32_t GetSioGpioGroup(uint8_t group, uint8_t *device, uint8_t *dataRegister);

namespace OemLib {
// Makes the pin an input (inOut non-zero) or an output driving `level`, and
// enables its group. A pin whose bit is above 7 or group above 9 is refused
// with a trace and no port access.
void ConfigSioGpio(uint8_t pin, uint8_t inOut, uint8_t level);
} // namespace OemLib
