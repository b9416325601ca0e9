// The firmware tables the operating system hands out through GetSystemFirmwareTable, by provider
// ('ACPI', 'RSMB', ...) and table id (the signature as a little-endian 32-bit value). Firmware models
// add their tables when the board is built. A profile can take the function away altogether, as on
// Windows versions before it existed.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace sim {

class FirmwareTables {
  public:
    static constexpr uint32_t kProviderAcpi = 0x41435049; // 'ACPI'

    void add(uint32_t provider, uint32_t id, std::vector<uint8_t> table)
    {
        tables_[{provider, id}] = std::move(table);
    }
    const std::vector<uint8_t> *find(uint32_t provider, uint32_t id) const;

    bool serviceAvailable() const { return serviceAvailable_; }
    void setServiceAvailable(bool available) { serviceAvailable_ = available; }

    // GetSystemFirmwareTable's contract: 0 when there is no such table; the table's size, without
    // copying, when the buffer is missing or too small; otherwise the size of what was copied.
    uint32_t copy(uint32_t provider, uint32_t id, void *buffer, uint32_t size) const;

  private:
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> tables_;
    bool serviceAvailable_ = true;
};

} // namespace sim
