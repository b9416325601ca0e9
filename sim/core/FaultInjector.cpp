/*
 * Puts a rule check in front of the board's driver operations. Each overridden call here asks
 * injects() first; if a rule fires, the call returns its failure value, otherwise it goes on to
 * the board unchanged. The rules keep their own call counts, so the order of driver calls decides
 * which ones fail.
 */
#include "sim/core/FaultInjector.h"

#include <fmt/format.h>

namespace sim {

// Goes through the whole list even after a rule has fired, because later rules must count this
// call too. The log names the first rule that fired, by its index from 0.
bool FaultInjector::injects(FaultOperation operation, AccessKind kind, uint64_t address, uint64_t length,
                            uint64_t value)
{
    int fired = -1;
    for (std::size_t i = 0; i < rules_.size(); i++) {
        FaultRule &rule = rules_[i];
        if (rule.operation != operation || !rule.matches(address, length))
            continue;
        // fires() has to stay on the left of the &&: it does the counting, and would be skipped
        // once another rule had fired.
        if (rule.fires() && fired < 0)
            fired = int(i);
    }
    if (fired < 0)
        return false;
    AccessRecord r{kind};
    r.time = clock_.now();
    r.address = address;
    r.length = length;
    r.value = value;
    r.ok = false;
    r.injected = true;
    r.note = fmt::format("injected by fault rule {} ({})", fired, faultOperationName(operation));
    log_.add(std::move(r));
    return true;
}

std::optional<uint32_t> FaultInjector::readPort(uint16_t port, unsigned width)
{
    // Ports are matched by the first port alone: a two-byte access at 0x70 does not match a rule
    // for 0x71.
    if (injects(FaultOperation::PortRead, AccessKind::PortRead, port, 1, 0))
        return std::nullopt;
    return board_.readPort(port, width);
}

bool FaultInjector::writePort(uint16_t port, unsigned width, uint32_t value)
{
    if (injects(FaultOperation::PortWrite, AccessKind::PortWrite, port, 1, value))
        return false;
    return board_.writePort(port, width, value);
}

bool FaultInjector::writePortWithRegisters(uint16_t port, unsigned width, uint32_t value,
                                           const SmiRegisters &registers)
{
    // Counts as the same operation as a plain port write, so both kinds advance the same rules.
    if (injects(FaultOperation::PortWrite, AccessKind::PortWrite, port, 1, value))
        return false;
    return board_.writePortWithRegisters(port, width, value, registers);
}

std::optional<DriverAccess::Mapping> FaultInjector::map(uint64_t phys, uint64_t length)
{
    if (injects(FaultOperation::Map, AccessKind::Map, phys, length, 0))
        return std::nullopt;
    return board_.map(phys, length);
}

std::optional<DriverAccess::Block> FaultInjector::allocate(uint64_t size)
{
    // The address 0 is only a filler, as allocation rules match without looking at it; the size is
    // passed for the log record.
    if (injects(FaultOperation::Allocate, AccessKind::Allocate, 0, size, 0))
        return std::nullopt;
    return board_.allocate(size);
}

std::optional<uint64_t> FaultInjector::readMsr(uint32_t msr)
{
    if (injects(FaultOperation::MsrRead, AccessKind::MsrRead, msr, 1, 0))
        return std::nullopt;
    return board_.readMsr(msr);
}

bool FaultInjector::writeMsr(uint32_t msr, uint64_t value)
{
    if (injects(FaultOperation::MsrWrite, AccessKind::MsrWrite, msr, 1, value))
        return false;
    return board_.writeMsr(msr, value);
}

} // namespace sim
