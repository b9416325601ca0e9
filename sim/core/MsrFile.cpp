/*
 * Resolves a register among the hooks first and the plain values second, so a hook hides a seeded
 * value of the same number. save() writes the seeded map alone and does not ask the hooks for
 * anything.
 */
#include "sim/core/MsrFile.h"

#include <fmt/format.h>

#include "sim/core/BoardError.h"

namespace sim {

void MsrFile::attach(uint32_t msr, MsrHook &hook)
{
    if (!hooks_.emplace(msr, &hook).second)
        throw BoardError(fmt::format("MSR 0x{:X} has two behaviour hooks", msr));
}

std::optional<uint64_t> MsrFile::read(uint32_t msr)
{
    if (auto h = hooks_.find(msr); h != hooks_.end())
        return h->second->readMsr(msr);
    if (auto v = values_.find(msr); v != values_.end())
        return v->second;
    return std::nullopt;
}

bool MsrFile::write(uint32_t msr, uint64_t value)
{
    if (auto h = hooks_.find(msr); h != hooks_.end())
        return h->second->writeMsr(msr, value);
    auto v = values_.find(msr);
    // A write does not create a register; an unknown number has to be seeded first.
    if (v == values_.end())
        return false;
    v->second = value;
    return true;
}

void MsrFile::save(Json &profile) const
{
    Json section = Json::object();
    for (const auto &[msr, value] : values_)
        section[fmt::format("0x{:X}", msr)] = fmt::format("0x{:016X}", value);
    profile["msrs"] = std::move(section);
}

} // namespace sim
