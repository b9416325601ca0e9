// A device whose registers or memory appear in the physical address space (PCI ECAM, the PCH sideband
// window, the flash window). It owns the bytes behind its region; a mapping of the region points
// straight at them, so the device sees every store the moment it is made and must keep the array in
// place for its lifetime.
#pragma once

#include <cstdint>
#include <span>

namespace sim {

class MmioDevice {
  public:
    virtual ~MmioDevice() = default;

    virtual std::span<uint8_t> bytes() = 0;
};

} // namespace sim
