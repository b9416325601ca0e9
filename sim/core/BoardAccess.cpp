/*
 * Carries out a driver's port, memory, MSR and CPUID requests on the board's models and leaves one
 * access record per request. Each method fills a record from start(), runs the model, copies the
 * outcome into the record and moves it into the log; port writes are logged before the model runs.
 * A refused request is logged too, with ok false and a note, and the caller gets an empty optional
 * or false. An unclaimed port or unbacked memory is not a refusal: the record is only marked
 * unclaimed.
 */
#include "sim/core/BoardAccess.h"

#include <fmt/format.h>

namespace sim {

namespace {

bool validWidth(unsigned width)
{
    return width == 1 || width == 2 || width == 4;
}

constexpr const char *kBadWidth = "port access width must be 1, 2 or 4";
constexpr const char *kGeneralProtection = "#GP: the MSR is neither seeded nor hooked";

} // namespace

// Stamps the time before the model runs, so the record carries the moment the request began. It
// does not log anything; the caller must add the record.
AccessRecord BoardAccess::start(AccessKind kind, uint64_t address, uint64_t length) const
{
    AccessRecord r{kind};
    r.time = clock_.now();
    r.address = address;
    r.length = length;
    return r;
}

std::optional<uint32_t> BoardAccess::readPort(uint16_t port, unsigned width)
{
    AccessRecord r = start(AccessKind::PortRead, port, width);
    // A width of 3, for example, is logged as a failed read and never reaches the I/O space.
    if (!validWidth(width)) {
        r.ok = false;
        r.note = kBadWidth;
        log_.add(std::move(r));
        return std::nullopt;
    }
    IoSpace::ReadResult result = io_.read(port, width);
    r.value = result.value;
    r.unclaimed = !result.claimed;
    log_.add(std::move(r));
    return result.value;
}

// Shared by both port write methods; a null registers pointer means the caller gave none, and the
// record then carries none.
bool BoardAccess::portWrite(uint16_t port, unsigned width, uint32_t value, const SmiRegisters *registers)
{
    AccessRecord r = start(AccessKind::PortWrite, port, width);
    r.value = value;
    if (registers != nullptr)
        r.registers = *registers;
    if (!validWidth(width)) {
        r.ok = false;
        r.note = kBadWidth;
        log_.add(std::move(r));
        return false;
    }
    // Asked before the write because the record is moved into the log first; only the starting
    // port is checked, not the whole width.
    r.unclaimed = !io_.isClaimed(port);
    // Logged before the write reaches the device, so that an SMI it raises follows it in the log.
    log_.add(std::move(r));
    if (registers != nullptr) {
        // The write gets a copy, so the caller's registers stay unchanged and any change made to
        // the copy is dropped.
        SmiRegisters loaded = *registers;
        io_.write(port, width, value, loaded);
    } else {
        io_.write(port, width, value);
    }
    return true;
}

bool BoardAccess::writePort(uint16_t port, unsigned width, uint32_t value)
{
    return portWrite(port, width, value, nullptr);
}

bool BoardAccess::writePortWithRegisters(uint16_t port, unsigned width, uint32_t value,
                                         const SmiRegisters &registers)
{
    return portWrite(port, width, value, &registers);
}

std::optional<DriverAccess::Mapping> BoardAccess::map(uint64_t phys, uint64_t length)
{
    AccessRecord r = start(AccessKind::Map, phys, length);
    PhysicalMemory::MapResult m = memory_.map(phys, length);
    // Unbacked memory still counts as mapped: ok stays true, unclaimed is set and the caller
    // receives a mapping.
    r.ok = m.status != PhysicalMemory::MapStatus::Failed;
    r.unclaimed = m.status == PhysicalMemory::MapStatus::Unbacked;
    r.value = reinterpret_cast<uintptr_t>(m.linear);
    r.handle = m.handle;
    r.note = m.reason;
    log_.add(std::move(r));
    if (m.status == PhysicalMemory::MapStatus::Failed)
        return std::nullopt;
    return Mapping{m.linear, m.handle};
}

bool BoardAccess::unmap(uint64_t handle, void *linear)
{
    AccessRecord r = start(AccessKind::Unmap, 0, 0);
    r.handle = handle;
    r.value = reinterpret_cast<uintptr_t>(linear);
    // The caller passes only a handle, so the range is looked up while the mapping is still live.
    // An unknown handle leaves address and length at 0.
    for (const PhysicalMemory::Mapping &m : memory_.liveMappings()) {
        if (m.handle == handle) {
            r.address = m.phys;
            r.length = m.length;
        }
    }
    r.ok = memory_.unmap(handle, linear, r.note);
    // Copied out because the record is moved into the log before the return.
    bool ok = r.ok;
    log_.add(std::move(r));
    return ok;
}

std::optional<DriverAccess::Block> BoardAccess::allocate(uint64_t size)
{
    AccessRecord r = start(AccessKind::Allocate, 0, size);
    std::optional<PhysicalMemory::Allocation> a = memory_.allocate(size, r.note);
    r.ok = a.has_value();
    if (a) {
        r.address = a->phys;
        r.handle = a->handle;
    }
    log_.add(std::move(r));
    if (!a)
        return std::nullopt;
    return Block{a->phys, a->handle};
}

bool BoardAccess::free(uint64_t handle)
{
    AccessRecord r = start(AccessKind::Free, 0, 0);
    r.handle = handle;
    // Looked up before the release, as in unmap, so the record can show which block was freed.
    for (const PhysicalMemory::Allocation &a : memory_.liveAllocations()) {
        if (a.handle == handle) {
            r.address = a.phys;
            r.length = a.length;
        }
    }
    r.ok = memory_.free(handle, r.note);
    bool ok = r.ok;
    log_.add(std::move(r));
    return ok;
}

std::optional<uint64_t> BoardAccess::readMsr(uint32_t msr)
{
    AccessRecord r = start(AccessKind::MsrRead, msr, 8);
    std::optional<uint64_t> value = msrs_.read(msr);
    r.ok = value.has_value();
    // A failed read is recorded as 0; ok tells it apart from a register that holds 0.
    r.value = value.value_or(0);
    if (!value)
        r.note = kGeneralProtection;
    log_.add(std::move(r));
    return value;
}

bool BoardAccess::writeMsr(uint32_t msr, uint64_t value)
{
    AccessRecord r = start(AccessKind::MsrWrite, msr, 8);
    r.value = value;
    r.ok = msrs_.write(msr, value);
    if (!r.ok)
        r.note = msrs_.exists(msr) ? "#GP: the MSR refused the value" : kGeneralProtection;
    bool ok = r.ok;
    log_.add(std::move(r));
    return ok;
}

Cpuid::Registers BoardAccess::cpuid(uint32_t leaf, uint32_t subleaf)
{
    // The record's address and length hold the leaf and subleaf: leaf 7, subleaf 1 is logged as
    // address 7, length 1.
    AccessRecord r = start(AccessKind::Cpuid, leaf, subleaf);
    std::optional<Cpuid::Registers> regs = cpuid_.query(leaf, subleaf);
    if (!regs) {
        r.unclaimed = true;
        r.note = "leaf not in the profile: zeros";
    }
    log_.add(std::move(r));
    // A missing leaf is no failure to the caller, who sees four zero registers; only the record
    // shows the difference.
    return regs.value_or(Cpuid::Registers{});
}

} // namespace sim
