// Finding the variable and the field a person named on the command line.
#pragma once

#include "sim/firmware/Guid.h"
#include "sim/firmware/UefiVariable.h"
#include "sim/firmware/VariableStore.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zlboard {

namespace VariableLookup {

// The --guid text, if given; ToolError when it is not a GUID.
std::optional<sim::Guid> parseGuid(const std::optional<std::string> &text);

// The variable `name` under `guid`, or under its only GUID when none is given. ToolError for a name
// the store does not hold, a name not held under the given GUID, or a name held under several GUIDs
// when none is given (the message lists them).
sim::UefiVariable &find(sim::VariableStore &store, const std::string &name,
                        const std::optional<sim::Guid> &guid);

// ToolError unless `size` bytes at `offset` lie inside the variable's data: fields never grow it.
void requireField(const sim::UefiVariable &variable, uint64_t offset, uint64_t size);

} // namespace VariableLookup

} // namespace zlboard
