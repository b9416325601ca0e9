/*
 * Gives the rest of the program fixed-width access to physical memory and, on top of it, PCI
 * configuration space. The PCI calls compute an address with PciAddress and use the physical
 * calls, which reach the ReadPhys and WritePhys templates. Those map one page, make one access and
 * unmap it again, so no mapping outlives a call. The graphics checks are built on the PCI reads,
 * while DelayMs stands apart and uses only the tick count.
 */
#include "platform/physical.h"

#include "framework/trace.h"
#include "platform/mapping.h"
#include "zl/kernel32.h"

uint8_t IgdEnabled;

namespace {

// One access of the value's width inside the 4 KiB page that holds the
// address. Callers align the address to the width, so it never crosses the
// page.
template <class T> uint32_t ReadPhys(uint32_t address, T *destination)
{
    // Masking splits the address into page and offset: 0xE06E08B1 maps 0xE06E0000 and accesses
    // byte 0x8B1. If the mapping fails, *destination is left as it was, so a caller that ignores
    // the result needs to initialise it first.
    PhysicalMapping page(address & ~(PHYS_PAGE_SIZE - 1), PHYS_PAGE_SIZE);
    if (!page.Ok())
        return PHYS_UNMAPPED;
    *destination = *reinterpret_cast<volatile const T *>(page.Bytes() + (address & (PHYS_PAGE_SIZE - 1)));
    return PHYS_OK;
}

template <class T> uint32_t WritePhys(uint32_t address, T value)
{
    PhysicalMapping page(address & ~(PHYS_PAGE_SIZE - 1), PHYS_PAGE_SIZE);
    if (!page.Ok())
        return PHYS_UNMAPPED;
    *reinterpret_cast<volatile T *>(page.Bytes() + (address & (PHYS_PAGE_SIZE - 1))) = value;
    return PHYS_OK;
}

// The two bits have opposite senses: a set bit here means disabled, a set bit in register 0x54
// means enabled.
constexpr uint32_t HOST_BRIDGE_REG50_IGD_DISABLED = 1u << 1;
constexpr uint32_t HOST_BRIDGE_REG54_DEVICE2_ENABLED = 1u << 4;

} // namespace

uint32_t ReadPhys8(uint32_t address, uint8_t *destination)
{
    return ReadPhys(address, destination);
}
uint32_t ReadPhys16(uint32_t address, uint16_t *destination)
{
    return ReadPhys(address, destination);
}
uint32_t ReadPhys32(uint32_t address, uint32_t *destination)
{
    return ReadPhys(address, destination);
}
uint32_t WritePhys8(uint32_t address, uint8_t value)
{
    return WritePhys(address, value);
}
uint32_t WritePhys16(uint32_t address, uint16_t value)
{
    return WritePhys(address, value);
}
uint32_t WritePhys32(uint32_t address, uint32_t value)
{
    return WritePhys(address, value);
}

uint32_t PciRead8(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint8_t *destination)
{
    return ReadPhys8(PciAddress(bus, device, function, offset), destination);
}

uint32_t PciRead16(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint16_t *destination)
{
    return ReadPhys16(PciAddress(bus, device, function, offset), destination);
}

uint32_t PciRead32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t *destination)
{
    return ReadPhys32(PciAddress(bus, device, function, offset), destination);
}

uint32_t PciWrite8(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint8_t value)
{
    return WritePhys8(PciAddress(bus, device, function, offset), value);
}

uint32_t PciWrite16(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint16_t value)
{
    return WritePhys16(PciAddress(bus, device, function, offset), value);
}

uint32_t PciWrite32(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset, uint32_t value)
{
    return WritePhys32(PciAddress(bus, device, function, offset), value);
}

void IsIgdEnabled(uint8_t *enabled)
{
    // Starting from zero makes failed reads come out as not enabled, since the enable bit in
    // register 0x54 is then clear.
    uint32_t reg50 = 0;
    uint32_t reg54 = 0;
    PciRead32(0, 0, 0, 0x50, &reg50);
    PciRead32(0, 0, 0, 0x54, &reg54);
    OutputDebugStringA(format_trace("Reg50 = 0x%x.\n", reg50));
    OutputDebugStringA(format_trace("Reg54 = 0x%x.\n", reg54));
    *enabled =
        (reg50 & HOST_BRIDGE_REG50_IGD_DISABLED) == 0 && (reg54 & HOST_BRIDGE_REG54_DEVICE2_ENABLED) != 0;
}

// Reads offset 0 of bus 0, device 2, function 0. *vendor needs a value beforehand: a failed
// mapping leaves it unchanged and the trace prints it regardless.
void ReadIgdVendorId(uint16_t *vendor)
{
    PciRead16(0, 2, 0, 0, vendor);
    OutputDebugStringA(format_trace("IGD Present = 0x%x.\n", *vendor));
}

// The elapsed count is taken as a difference, so a delay across the tick
// count's wrap (every 49.7 days) lasts as long as any other.
void DelayMs(uint32_t ms)
{
    uint32_t start = GetTickCount();
    // Unsigned subtraction carries over the wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. The comparison
    // includes equality because the first tick may be partly over at the start.
    while (GetTickCount() - start <= ms) {
    }
}
