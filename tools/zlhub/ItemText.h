// The words the host shows for item kinds and status codes.
#pragma once

#include <cstdint>
#include <string>

namespace zlhub {

namespace ItemText {

// "0x06 value"; a kind without a word is shown as hex alone ("0x05").
std::string kind(uint32_t id);

// "1 success"; an undocumented code is shown as "5 unknown".
std::string status(int32_t status);

} // namespace ItemText

} // namespace zlhub
