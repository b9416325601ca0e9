#include "tools/zlflash/BoardKey.h"

namespace zlflash {

namespace BoardKey {

std::optional<Verdict> refusal(const std::vector<uint8_t> &)
{
    return std::nullopt;
}

} // namespace BoardKey

} // namespace zlflash
