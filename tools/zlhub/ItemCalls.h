// What the commands that call items share: the item argument of the line, the area a call is lent,
// and how a call's status is judged and reported.
#pragma once

#include "tools/zlhub/HubItem.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zlhub {

// An item answered a call the run needed before its first command with something other than
// success: the run is refused (exit code 2) before any command runs.
struct ItemRefused {
    std::string message;
};

namespace ItemCalls {

// The ITEM argument of a command: an id or a name, found among the loaded items by plan().
void addItemArgument(CLI::App &command, std::string &item);

// Whether a status is a success (with or without the default bit).
bool succeeded(int32_t status);

// The area a call hands the item: the one given, else, for items that exchange structured data or
// lists of entries, one lent to a get that brings none.
std::optional<std::vector<uint8_t>> areaFor(const HubItem &item,
                                            const std::optional<std::vector<uint8_t>> &given);

// "item X answered 0 failure to get" when `status` is not a success.
std::optional<std::string> refusal(const HubItem &item, int32_t status, const char *call);

} // namespace ItemCalls

} // namespace zlhub
