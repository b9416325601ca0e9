// One UEFI variable: a name within a vendor GUID's name space, its attribute bits and its data.
// Firmware settings programs keep their options as fields at fixed byte offsets of such data, which
// is how the tuning libraries read and write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/firmware/Guid.h"

namespace sim {

class UefiVariable {
  public:
    // EFI_VARIABLE_NON_VOLATILE, _BOOTSERVICE_ACCESS and _RUNTIME_ACCESS.
    static constexpr uint32_t kNonVolatile = 0x1;
    static constexpr uint32_t kBootServiceAccess = 0x2;
    static constexpr uint32_t kRuntimeAccess = 0x4;
    // The BIOS setup variables are stored, and visible to the OS after boot.
    static constexpr uint32_t kSetupAttributes = kNonVolatile | kBootServiceAccess | kRuntimeAccess;

    UefiVariable(std::string name, const Guid &guid, uint32_t attributes, std::vector<uint8_t> data)
        : name_(std::move(name)), guid_(guid), attributes_(attributes), data_(std::move(data))
    {
    }

    const std::string &name() const { return name_; } // UTF-8
    const Guid &guid() const { return guid_; }
    uint32_t attributes() const { return attributes_; }
    const std::vector<uint8_t> &data() const { return data_; }
    std::size_t size() const { return data_.size(); }

    void setData(std::vector<uint8_t> data) { data_ = std::move(data); }

    // True when `size` bytes at `offset` lie inside the data (no wrap-around).
    bool holdsField(uint64_t offset, uint64_t size) const;
    // The little-endian number of `size` (1 to 8) bytes at `offset`; nullopt outside the data.
    std::optional<uint64_t> readField(uint64_t offset, unsigned size) const;
    // Stores the low `size` bytes of `value` at `offset`, little-endian; false (and nothing stored)
    // outside the data.
    bool writeField(uint64_t offset, unsigned size, uint64_t value);

    // "NV+BS+RT", unknown bits as hex ("NV+0x40"), "none" for 0.
    static std::string attributeText(uint32_t attributes);

  private:
    std::string name_;
    Guid guid_;
    uint32_t attributes_;
    std::vector<uint8_t> data_;
};

} // namespace sim
