#include "tools/zlflash/History.h"

namespace zlflash {

namespace History {

bool available()
{
    return false;
}

std::string sha256(const uint8_t *, std::size_t)
{
    return {};
}

void record(const Entry &) {}

std::vector<Entry> entries()
{
    return {};
}

} // namespace History

} // namespace zlflash
