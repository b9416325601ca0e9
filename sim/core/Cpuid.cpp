/*
 * Looks for the exact leaf and sub-leaf first, so a specific entry overrides one that answers
 * every sub-leaf.
 */
#include "sim/core/Cpuid.h"

namespace sim {

std::optional<Cpuid::Registers> Cpuid::query(uint32_t leaf, uint32_t subleaf) const
{
    if (auto it = leaves_.find({leaf, subleaf}); it != leaves_.end())
        return it->second;
    if (auto it = anySubleaf_.find(leaf); it != anySubleaf_.end())
        return it->second;
    return std::nullopt;
}

} // namespace sim
