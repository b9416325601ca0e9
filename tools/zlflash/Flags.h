// The numbers a person types for the library: the caller identifier and the flags word, each an
// unsigned 32-bit number in decimal or 0x-prefixed hex; the flags word may also be written as flag
// names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zlflash {

namespace Flags {

struct Name {
    uint32_t value;
    const char *name;  // as the library's documentation names it
    const char *alias; // the short form typed on the command line
    const char *effect;
};

// The flags the library knows, lowest bit first.
const std::vector<Name> &names();

// ToolError naming `what` when the text is not such a number.
uint32_t parseNumber(const std::string &text, const char *what);

// The flags word of one or more --flags texts, OR-ed together. Each text is a list of parts
// separated by ',', '|' or '+'; a part is a number or a flag name (FLAG_PARTIAL or partial,
// without regard to case). ToolError for an empty part, a malformed number or an unknown name.
uint32_t parseWord(const std::vector<std::string> &texts);

// The names of the known flags set in `flags`, then any other bits as one hex number: "PARTIAL |
// CLEAR_NVRAM", "none" for 0.
std::string describe(uint32_t flags);

// Whether the library's update writes the flash for this caller: a caller of the direct family
// (bits 8-15 of the identifier 0x2E) other than its capsule-only member 0x2E7F, or any caller with
// FLAG_DIRECT_FLASH. Every other caller's update has the BIOS verify the capsule and returns.
bool isDirectCaller(uint32_t callerId, uint32_t flags);

// Whether ZLFX_update_bios_firmware only has the BIOS verify the capsule, for it to flash the capsule
// itself at the next start: an update run (no FLAG_VALIDATE_ONLY, which makes the call a validation
// run that writes nothing for any caller) of a caller that is not direct.
bool stagesCapsule(uint32_t callerId, uint32_t flags);

// Whether ZLFX_update_bios_firmware erases the NVRAM regions and writes the capsule's, so that the
// board's BIOS settings go back to the capsule's: an update run that writes the flash, full
// (without FLAG_PARTIAL) or partial with FLAG_CLEAR_NVRAM. A caller identifier of 0 makes the
// library ignore the flags word.
bool resetsSettings(uint32_t callerId, uint32_t flags);
bool isPartial(uint32_t flags);

} // namespace Flags

} // namespace zlflash
