// The words the host shows for item kinds and status codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zlhub {

namespace ItemText {

// "0x06 value"; a kind without a word is shown as hex alone ("0x05").
std::string kind(uint32_t id);
// "value", or null for a kind without a word.
std::optional<std::string> kindName(uint32_t id);

// "1 success"; an undocumented code is shown as "5 unknown".
std::string status(int32_t status);
// "success", "not supported", ...; "unknown" for an undocumented code.
std::string statusName(int32_t status);

// The name of the item's group ("CPU overclocking", "fan control", ...), or null for a group
// without one.
std::optional<std::string> groupName(uint32_t id);
// "0x04 fan control"; a group without a name is shown as hex alone.
std::string group(uint32_t id);

// The names of the flag bits with a known meaning ("internal", "fixed", "reading"), and the
// other bits set.
struct Flags {
    std::vector<std::string> names;
    uint32_t otherBits;
};
Flags flags(uint32_t flags);
// "fixed", "reading, 0x08000000", "-" for none.
std::string flagsText(uint32_t flags);

} // namespace ItemText

} // namespace zlhub
