/*
 * Turns command-line text into a GUID, a variable in the store and a checked field range, throwing
 * a ToolError that says what was wrong. Field commands call the three in that order, since each
 * step works on what the one before it returned.
 */
#include "tools/zlboard/VariableLookup.h"

#include "tools/common/ToolError.h"

#include <fmt/format.h>

namespace zlboard {

namespace VariableLookup {

std::optional<sim::Guid> parseGuid(const std::optional<std::string> &text)
{
    if (!text)
        return std::nullopt;
    std::optional<sim::Guid> guid = sim::Guid::parse(*text);
    if (!guid)
        throw ToolError(
            fmt::format("malformed GUID \"{}\": expected {} in hex", *text, sim::Guid::kTextForm));
    return guid;
}

sim::UefiVariable &find(sim::VariableStore &store, const std::string &name,
                        const std::optional<sim::Guid> &guid)
{
    std::vector<const sim::UefiVariable *> named = store.named(name);
    if (named.empty())
        throw ToolError(fmt::format("no variable named \"{}\" on the board (zlboard vars lists them)", name));
    // Gathered up front because both messages below list the GUIDs.
    std::string guids;
    for (const sim::UefiVariable *variable : named)
        guids += (guids.empty() ? "" : ", ") + variable->guid().text();
    if (!guid && named.size() > 1)
        throw ToolError(fmt::format("the variable \"{}\" is held under {} GUIDs: {}; choose one with --guid",
                                    name, named.size(), guids));
    // `named` holds pointers to const, so the store is asked again for a variable that can be
    // changed. Without a GUID one entry is left by now, and front() is it. A null result thus
    // means a given GUID that does not hold the name, which is why the message reads `guid`
    // untested.
    sim::UefiVariable *variable = store.find(name, guid ? *guid : named.front()->guid());
    if (variable == nullptr)
        throw ToolError(
            fmt::format("no variable \"{}\" under GUID {}: it is held under {}", name, guid->text(), guids));
    return *variable;
}

void requireField(const sim::UefiVariable &variable, uint64_t offset, uint64_t size)
{
    // Refused separately, so that callers go on with at least one byte.
    if (size == 0)
        throw ToolError("field size 0: expected at least 1 byte");
    if (!variable.holdsField(offset, size))
        throw ToolError(
            fmt::format("field out of range: got {} bytes at offset 0x{:X} but \"{}\" holds 0x{:X} "
                        "({}) bytes; fields never grow a variable",
                        size, offset, variable.name(), variable.size(), variable.size()));
}

} // namespace VariableLookup

} // namespace zlboard
