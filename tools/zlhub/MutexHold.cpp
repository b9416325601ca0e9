/*
 * Maps the short mutex names to the full system names and words the lines that report a hold;
 * taking and releasing the mutex is left to the platform's own code.
 */
#include "tools/zlhub/MutexHold.h"

#include <fmt/format.h>

namespace zlhub::MutexHold {

namespace {

struct MutexName {
    const char *shortName;
    const char *name;
};

const MutexName mutexNames[] = {
    {"isa", "Global\\Access_ISABUS.HTP.Method"},
    {"smbus", "Global\\Access_SMBUS.HTP.Method"},
};

} // namespace

// The match is exact and case-sensitive, so "isa" finds its mutex and "ISA" gives null.
std::optional<std::string> nameOf(const std::string &shortName)
{
    for (const MutexName &entry : mutexNames)
        if (shortName == entry.shortName)
            return std::string(entry.name);
    return std::nullopt;
}

std::string holdingLine(const std::string &name, uint32_t ms)
{
    return fmt::format("holding {} for {} ms\n", name, ms);
}

std::string releasedLine(const std::string &name)
{
    return fmt::format("released {}\n", name);
}

std::string releasedLine(const std::string &name, uint32_t laterMs)
{
    return fmt::format("released {} (the commands after it ran {} ms)\n", name, laterMs);
}

} // namespace zlhub::MutexHold
