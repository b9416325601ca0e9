/*
 * Keeps the simulated address space as a map of regions ordered by base, which must not overlap.
 * RAM, devices and allocated blocks enter through one check, and the lookups rely on the order and
 * separation it enforces. Mapping and the byte accessors turn an address into a pointer into the
 * owning region's bytes, while an address outside the regions can still be mapped onto a private
 * scratch buffer. Stores through a mapping reach a device's settle step only at unmap, whereas
 * writeBytes settles at once. Mappings and allocations draw their handles from one counter.
 */
#include "sim/core/PhysicalMemory.h"

#include <fmt/format.h>

#include "sim/core/BoardError.h"
#include "sim/core/Endian.h"

namespace sim {

namespace {

// An unbacked mapping gets a private buffer of floating-bus bytes; one larger than this is refused
// rather than allocated, since no library of this board maps more than a few hundred KiB at once.
constexpr uint64_t kLargestUnbackedMapping = 0x10000000;

} // namespace

// Has either a device or RAM behind it: when device is set, ram stays null and the bytes belong to
// the device.
struct PhysicalMemory::Region {
    std::string name;
    uint64_t base = 0;
    uint64_t length = 0;
    MmioDevice *device = nullptr;
    std::shared_ptr<std::vector<uint8_t>> ram; // created on first use, zero-filled
    uint64_t allocationHandle = 0;             // non-zero for blocks carved by allocate()

    // One past the last byte, so messages print end() - 1.
    uint64_t end() const { return base + length; }
};

struct PhysicalMemory::LiveMapping {
    Mapping info;
    // Keeps RAM or the scratch buffer alive while mapped, even if the block is freed meanwhile.
    std::shared_ptr<void> keepAlive;
};

// Constructor and destructor are defined here because the header only declares Region and
// LiveMapping, and destroying the maps needs the complete types.
PhysicalMemory::PhysicalMemory() = default;
PhysicalMemory::~PhysicalMemory() = default;

void PhysicalMemory::addRegion(Region region)
{
    if (region.length == 0)
        throw BoardError(fmt::format("memory region {} at 0x{:X} is empty", region.name, region.base));
    // Compares by subtraction because base + length could wrap before it was tested.
    if (region.length - 1 > UINT64_MAX - region.base)
        throw BoardError(fmt::format("memory region {} at 0x{:X} runs past the end of the address space",
                                     region.name, region.base));
    // The ranges are half-open, so a region may start exactly where another ends.
    for (const auto &[base, r] : regions_) {
        if (region.base < r.end() && r.base < region.end())
            throw BoardError(fmt::format("memory region {} 0x{:X}-0x{:X} overlaps region {} 0x{:X}-0x{:X}",
                                         region.name, region.base, region.end() - 1, r.name, r.base,
                                         r.end() - 1));
    }
    // The key is copied first so that it does not depend on an object being moved from.
    uint64_t base = region.base;
    regions_.emplace(base, std::move(region));
}

void PhysicalMemory::addRam(const std::string &name, uint64_t base, uint64_t length)
{
    Region r;
    r.name = name;
    r.base = base;
    r.length = length;
    addRegion(std::move(r));
}

void PhysicalMemory::addDevice(const std::string &name, uint64_t base, MmioDevice &device)
{
    Region r;
    r.name = name;
    r.base = base;
    // The length is read once and the device kept by pointer, so the device must outlive its use
    // here and must not resize its bytes.
    r.length = device.bytes().size();
    r.device = &device;
    addRegion(std::move(r));
}

void PhysicalMemory::setAllocationWindow(uint64_t base, uint64_t last)
{
    // The last address is inclusive; the highest one accepted is 0xFFFFFFFF.
    if (last < base || last >= kAllocationCeiling)
        throw BoardError(
            fmt::format("allocation window 0x{:X}-0x{:X} is not a range below 4 GiB", base, last));
    windowBase_ = base;
    windowLast_ = last;
    hasWindow_ = true;
}

PhysicalMemory::Region *PhysicalMemory::regionContaining(uint64_t phys)
{
    // Finds the first region based above phys, then steps back to the only one that could hold it.
    // With regions 0x0-0x9FFFF and 0x100000 upwards, 0xB0000 steps back to the first, lies past
    // its end and gives null.
    auto it = regions_.upper_bound(phys);
    if (it == regions_.begin())
        return nullptr;
    --it;
    return phys < it->second.end() ? &it->second : nullptr;
}

// Needs a non-zero length and a range that does not wrap; map() rejects both cases before calling.
bool PhysicalMemory::intersectsAny(uint64_t phys, uint64_t length) const
{
    for (const auto &[base, r] : regions_) {
        if (phys < r.end() && r.base <= phys + (length - 1))
            return true;
    }
    return false;
}

uint8_t *PhysicalMemory::backing(Region &region)
{
    if (region.device != nullptr)
        return region.device->bytes().data();
    if (!region.ram)
        region.ram = std::make_shared<std::vector<uint8_t>>(region.length, 0);
    return region.ram->data();
}

uint8_t *PhysicalMemory::locate(uint64_t phys, uint64_t length)
{
    Region *r = regionContaining(phys);
    // The subtraction cannot wrap, since phys is already known to lie below the region's end.
    if (r == nullptr || length > r->end() - phys)
        return nullptr;
    return backing(*r) + (phys - r->base);
}

PhysicalMemory::MapResult PhysicalMemory::map(uint64_t phys, uint64_t length)
{
    MapResult result;
    if (length == 0) {
        result.reason = "empty range";
        return result;
    }
    if (length - 1 > UINT64_MAX - phys) {
        result.reason = "range runs past the end of the address space";
        return result;
    }

    LiveMapping live;
    Region *r = regionContaining(phys);
    if (r != nullptr) {
        if (length > r->end() - phys) {
            result.reason = fmt::format("range 0x{:X}-0x{:X} straddles the end of region {} (0x{:X}-0x{:X})",
                                        phys, phys + length - 1, r->name, r->base, r->end() - 1);
            return result;
        }
        // Must come before keepAlive is set: backing() may create the RAM here, and copying the
        // pointer earlier would keep nothing alive. For a device keepAlive stays empty.
        live.info.linear = backing(*r) + (phys - r->base);
        live.info.backed = true;
        live.keepAlive = r->ram;
        result.status = MapStatus::Backed;
    } else if (intersectsAny(phys, length)) {
        result.reason =
            fmt::format("range 0x{:X}-0x{:X} straddles the start of a region", phys, phys + length - 1);
        return result;
    } else {
        if (length > kLargestUnbackedMapping) {
            result.reason = fmt::format("unbacked range of 0x{:X} bytes is too large to simulate", length);
            return result;
        }
        // Each unbacked mapping has its own buffer, so stores into it reach no region or other
        // mapping and vanish at unmap.
        auto scratch = std::make_shared<std::vector<uint8_t>>(length, 0xFF);
        live.info.linear = scratch->data();
        live.info.backed = false;
        live.keepAlive = scratch;
        result.status = MapStatus::Unbacked;
        result.reason = "no region: reads float high, writes are dropped";
    }

    live.info.handle = nextHandle_++;
    live.info.phys = phys;
    live.info.length = length;
    result.linear = live.info.linear;
    result.handle = live.info.handle;
    mappings_.emplace(live.info.handle, std::move(live));
    return result;
}

bool PhysicalMemory::unmap(uint64_t handle, const void *linear, std::string &reason)
{
    auto it = mappings_.find(handle);
    if (it == mappings_.end()) {
        reason = fmt::format("no live mapping has handle 0x{:X}", handle);
        return false;
    }
    // A wrong pointer leaves the mapping open, so the caller can retry with the right one.
    if (it->second.info.linear != linear) {
        reason = fmt::format("mapping 0x{:X} is at {}, not at {}", handle, it->second.info.linear, linear);
        return false;
    }
    // Copied because erasing invalidates the iterator, and the range is still needed for settling.
    Mapping closed = it->second.info;
    mappings_.erase(it);
    if (closed.backed)
        settleDevice(closed.phys, closed.length);
    return true;
}

void PhysicalMemory::settleDevice(uint64_t phys, uint64_t length)
{
    // Looks the region up afresh, so a block freed while it was mapped is simply not found. The
    // device receives an offset from its own base, not a physical address.
    Region *r = regionContaining(phys);
    if (r != nullptr && r->device != nullptr)
        r->device->settle(phys - r->base, length);
}

std::vector<PhysicalMemory::Mapping> PhysicalMemory::liveMappings() const
{
    std::vector<Mapping> out;
    for (const auto &[handle, m] : mappings_)
        out.push_back(m.info);
    return out;
}

// First fit in whole pages. With a window from 0x100000 to 0x1FFFFF and a region at
// 0x100000-0x101FFF, a request for 0x1800 bytes becomes 0x2000, the candidate moves to 0x102000,
// and the block is placed there.
std::optional<PhysicalMemory::Allocation> PhysicalMemory::allocate(uint64_t size, std::string &reason)
{
    if (!hasWindow_) {
        reason = "the board has no allocation window";
        return std::nullopt;
    }
    if (size == 0) {
        reason = "zero-sized block";
        return std::nullopt;
    }
    uint64_t length = alignUp(size, kPageSize);
    uint64_t candidate = alignUp(windowBase_, kPageSize);
    // Regions are ordered by base, so the first gap that fits is the lowest one.
    for (const auto &[base, r] : regions_) {
        if (r.end() <= candidate)
            continue;
        if (r.base > windowLast_)
            break;
        // The gap below this region is big enough; whether it also ends inside the window is
        // checked after the loop.
        if (r.base >= candidate && r.base - candidate >= length)
            break;
        candidate = alignUp(r.end(), kPageSize);
    }
    // The first test keeps the subtraction from wrapping; the + 1 is there because windowLast_ is
    // inclusive.
    if (candidate > windowLast_ || windowLast_ - candidate + 1 < length) {
        reason = fmt::format("allocation window 0x{:X}-0x{:X} has no free block of 0x{:X} bytes", windowBase_,
                             windowLast_, length);
        return std::nullopt;
    }

    // The counter starts at 1 and only rises, so a freed block's handle is not given to the next
    // one.
    Allocation a{nextHandle_++, candidate, length};
    Region r;
    r.name = fmt::format("allocation 0x{:X}", a.handle);
    r.base = a.phys;
    r.length = a.length;
    r.allocationHandle = a.handle;
    addRegion(std::move(r));
    allocations_.emplace(a.handle, a);
    return a;
}

bool PhysicalMemory::free(uint64_t handle, std::string &reason)
{
    auto it = allocations_.find(handle);
    if (it == allocations_.end()) {
        reason = fmt::format("no live allocation has handle 0x{:X}", handle);
        return false;
    }
    // Drops only the region's share of the RAM: an open mapping keeps the old bytes, while a new
    // block at the same address starts with fresh zeroed ones.
    regions_.erase(it->second.phys);
    allocations_.erase(it);
    return true;
}

std::vector<PhysicalMemory::Allocation> PhysicalMemory::liveAllocations() const
{
    std::vector<Allocation> out;
    for (const auto &[handle, a] : allocations_)
        out.push_back(a);
    return out;
}

// Allocated blocks are listed too, under their generated names, in order of base.
std::vector<PhysicalMemory::RegionInfo> PhysicalMemory::regions() const
{
    std::vector<RegionInfo> out;
    for (const auto &[base, r] : regions_)
        out.push_back({r.name, r.base, r.length, r.device != nullptr});
    return out;
}

bool PhysicalMemory::readBytes(uint64_t phys, std::span<uint8_t> out)
{
    // A range that leaves its region fails as a whole, with nothing copied.
    uint8_t *p = locate(phys, out.size());
    if (p == nullptr)
        return false;
    std::memcpy(out.data(), p, out.size());
    return true;
}

bool PhysicalMemory::writeBytes(uint64_t phys, std::span<const uint8_t> in)
{
    uint8_t *p = locate(phys, in.size());
    if (p == nullptr)
        return false;
    std::memcpy(p, in.data(), in.size());
    // Follows the copy so that the device settles on the new bytes.
    settleDevice(phys, in.size());
    return true;
}

} // namespace sim
