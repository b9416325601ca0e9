// The words the host shows for item kinds and status codes, the names of the items without one and
// the settings an item's value stands for.
#pragma once

#include "tools/zlhub/HubItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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

// Whether the id is a group's header item (group << 24 | 0x0600A0), which has no name of its own.
bool isGroupHeader(uint32_t id);
// The item's own name or, for an item without one, its group's: "CPU overclocking" for the header
// 0x030600A0, "general 0x0006000C" for another.
std::string shownName(const HubItem &item);

// The setting `value` stands for: the item's option label or, for items without labels whose
// settings are known ("DC", "PWM", "Auto", "off"), the host's word; null for any other value.
std::optional<std::string> valueLabel(const HubItem &item, uint32_t value);
// Every value with a label, in value order of the table: "0 automatic, 1 DC, 2 PWM".
std::vector<std::pair<uint32_t, std::string>> valueLabels(const HubItem &item);

} // namespace ItemText

} // namespace zlhub
