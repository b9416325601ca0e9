// A device whose registers or memory appear in the physical address space (PCI ECAM, the PCH sideband
// window, the flash window). It owns the bytes behind its region; a mapping of the region points
// straight at them, so the device sees every store the moment it is made and must keep the array in
// place for its lifetime.
//
// A store through a mapping reaches the bytes without a bus cycle, so a device with read-only bits
// cannot refuse it then. PhysicalMemory calls settle() for the range of every mapping of the device
// that closes and of every writeBytes() into it; the device puts its read-only bits back there. Code
// that maps, accesses and unmaps (as the libraries do for each access) therefore never sees a
// read-only bit changed; a read through the very mapping that wrote still sees the store.
#pragma once

#include <cstdint>
#include <span>

namespace sim {

class MmioDevice {
  public:
    virtual ~MmioDevice() = default;

    virtual std::span<uint8_t> bytes() = 0;

    // Stores may have changed bytes [offset, offset + length) of bytes(). The default keeps them.
    virtual void settle(uint64_t offset, uint64_t length)
    {
        (void)offset;
        (void)length;
    }
};

} // namespace sim
