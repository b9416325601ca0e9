// Byte, word and double-word access to physical memory and to PCI
// configuration space (through the ECAM window), the integrated graphics
// checks, and a millisecond busy-wait.
#pragma once

#include <stdint.h>

constexpr uint32_t PHYS_OK = 0;
constexpr uint32_t PHYS_UNMAPPED = 0x80000002;
constexpr uint32_t PHYS_PAGE_SIZE = 0x1000;

constexpr uint32_t ECAM_BASE = 0xC0000000;
constexpr uint32_t ECAM_BUS_SIZE = 0x100000;

constexpr uint32_t PciAddress(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset)
{
    return ECAM_BASE + (bus << 20) + (device << 15) + (function << 12) + offset;
}

uint32_t ReadPhys8(uint32_t address, uint8_t *destination);
uint32_t ReadPhys16(uint32_t address, uint16_t *destination);
uint32_t ReadPhys32(uint32_t address, uint32_t *destination);
uint32_t WritePhys8(uint32_t address, uint8_t value);
uint32_t WritePhys16(uint32_t address, uint16_t value);
uint32_t WritePhys32(uint32_t address, uint32_t value);

uint32_t PciRead8(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint8_t *destination);
uint32_t PciRead16(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint16_t *destination);
uint32_t PciRead32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t *destination);
uint32_t PciWrite8(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint8_t value);
uint32_t PciWrite16(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint16_t value);
uint32_t PciWrite32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t value);

// Whether the processor's integrated graphics is enabled, from the host
// bridge's registers 0x50 and 0x54: 1 or 0 into *enabled.
void IsIgdEnabled(uint8_t *enabled);
// The vendor identifier of the integrated graphics (0x8086 when present).
void ReadIgdVendorId(uint16_t *vendor);

// Spins on the tick count until `ms` milliseconds have passed; never sleeps.
void DelayMs(uint32_t ms);

// The process-wide integrated-graphics byte, 0 at load; filled by the CPU
// group's constructors and read by the VRM option items.
extern uint8_t IgdEnabled;
