// The physical address space as a set of regions: RAM declared by the profile (backed lazily, so the
// 4 GiB space stays sparse), blocks carved from the allocation window, and device regions whose bytes
// a model owns. A mapping hands out a pointer into the region's own backing store: what a library
// writes through it is what firmware models read, at once, and the other way round.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/core/MmioDevice.h"

namespace sim {

class PhysicalMemory {
  public:
    static constexpr uint64_t kPageSize = 0x1000;
    // AllocatePhysMemory promises blocks that 32-bit firmware and DMA can address.
    static constexpr uint64_t kAllocationCeiling = 0x100000000ull;

    enum class MapStatus { Backed, Unbacked, Failed };

    struct MapResult {
        MapStatus status = MapStatus::Failed;
        void *linear = nullptr;
        uint64_t handle = 0;
        std::string reason; // why a mapping failed or is unbacked
    };

    struct Mapping {
        uint64_t handle;
        uint64_t phys;
        uint64_t length;
        void *linear;
        bool backed;
    };

    struct Allocation {
        uint64_t handle;
        uint64_t phys;
        uint64_t length;
    };

    struct RegionInfo {
        std::string name;
        uint64_t base;
        uint64_t length;
        bool device;
    };

    PhysicalMemory();
    ~PhysicalMemory();
    PhysicalMemory(const PhysicalMemory &) = delete;
    PhysicalMemory &operator=(const PhysicalMemory &) = delete;

    // Region declarations; BoardError on an empty, wrapping or overlapping region.
    void addRam(const std::string &name, uint64_t base, uint64_t length);
    void addDevice(const std::string &name, uint64_t base, MmioDevice &device);
    void setAllocationWindow(uint64_t base, uint64_t last);

    MapResult map(uint64_t phys, uint64_t length);
    bool unmap(uint64_t handle, const void *linear, std::string &reason);
    std::vector<Mapping> liveMappings() const;

    std::optional<Allocation> allocate(uint64_t size, std::string &reason);
    bool free(uint64_t handle, std::string &reason);
    std::vector<Allocation> liveAllocations() const;

    std::vector<RegionInfo> regions() const;

    // For models and tests: bytes at a physical address, wholly inside one region. A write into a
    // device region is settled by the device, as a store through a mapping is when it closes.
    bool readBytes(uint64_t phys, std::span<uint8_t> out);
    bool writeBytes(uint64_t phys, std::span<const uint8_t> in);

    template <class T> std::optional<T> read(uint64_t phys)
    {
        T value;
        if (!readBytes(phys, std::span(reinterpret_cast<uint8_t *>(&value), sizeof value)))
            return std::nullopt;
        return value;
    }

    template <class T> bool write(uint64_t phys, T value)
    {
        return writeBytes(phys, std::span(reinterpret_cast<const uint8_t *>(&value), sizeof value));
    }

  private:
    struct Region;
    struct LiveMapping;

    Region *regionContaining(uint64_t phys);
    bool intersectsAny(uint64_t phys, uint64_t length) const;
    void addRegion(Region region);
    uint8_t *backing(Region &region);
    uint8_t *locate(uint64_t phys, uint64_t length);
    // Tells the device behind `phys`, if any, that stores may have changed the range.
    void settleDevice(uint64_t phys, uint64_t length);

    std::map<uint64_t, Region> regions_; // by base
    std::map<uint64_t, LiveMapping> mappings_;
    std::map<uint64_t, Allocation> allocations_;
    uint64_t windowBase_ = 0;
    uint64_t windowLast_ = 0;
    bool hasWindow_ = false;
    uint64_t nextHandle_ = 1;
};

} // namespace sim
