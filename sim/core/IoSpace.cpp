/*
 * Routes a port access to the device whose claimed range contains the first port of the access.
 * claim() keeps the ranges disjoint, so find() can stop at its first match. Reads and writes
 * charge the clock before the lookup, so an access to an unclaimed port costs the same bus time.
 */
#include "sim/core/IoSpace.h"

#include <fmt/format.h>

#include "sim/core/BoardError.h"

namespace sim {

void IoSpace::claim(uint16_t first, uint16_t last, PortDevice &device, const std::string &owner)
{
    if (last < first)
        throw BoardError(fmt::format("{} claims the empty port range 0x{:X}-0x{:X}", owner, first, last));
    for (const Claim &c : claims_) {
        // Both ends are inclusive, so one shared port is enough to refuse: 0x60-0x64 against
        // 0x64-0x6F passes both comparisons.
        if (first <= c.last && c.first <= last)
            throw BoardError(
                fmt::format("{} claims ports 0x{:X}-0x{:X}, which overlap ports 0x{:X}-0x{:X} of {}", owner,
                            first, last, c.first, c.last, c.owner));
    }
    claims_.push_back({first, last, owner, &device});
}

const IoSpace::Claim *IoSpace::find(uint16_t port) const
{
    for (const Claim &c : claims_) {
        if (port >= c.first && port <= c.last)
            return &c;
    }
    return nullptr;
}

IoSpace::ReadResult IoSpace::read(uint16_t port, unsigned width)
{
    clock_.portAccess();
    const Claim *c = find(port);
    if (c == nullptr)
        return {allOnes(width), false};
    // The mask drops bits above the access width, so a device answering 0x1FF to a 1-byte read
    // yields 0xFF.
    return {c->device->read(port, width) & allOnes(width), true};
}

bool IoSpace::write(uint16_t port, unsigned width, uint32_t value)
{
    clock_.portAccess();
    const Claim *c = find(port);
    if (c == nullptr)
        return false;
    c->device->write(port, width, value & allOnes(width));
    return true;
}

bool IoSpace::write(uint16_t port, unsigned width, uint32_t value, SmiRegisters &registers)
{
    clock_.portAccess();
    const Claim *c = find(port);
    if (c == nullptr)
        return false;
    c->device->writeWithRegisters(port, width, value & allOnes(width), registers);
    return true;
}

} // namespace sim
