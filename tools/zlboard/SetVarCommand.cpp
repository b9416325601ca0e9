/*
 * Writes bytes into a variable the board holds, or adds a new variable, and saves the profile.
 * Both paths parse their options first, load the board next, change the store in memory and save
 * last, so a ToolError thrown on the way leaves the profile as it was. The option rules set in
 * define() are what let the later code dereference several optionals without testing them.
 */
#include "tools/zlboard/SetVarCommand.h"

#include "tools/common/ToolError.h"
#include "tools/zlboard/BoardProfile.h"
#include "tools/zlboard/Numbers.h"
#include "tools/zlboard/VariableLookup.h"
#include "tools/zlboard/VariableText.h"

#include "sim/firmware/UefiVariableName.h"

#include <fmt/format.h>

#include <algorithm>

namespace zlboard {

CLI::App &SetVarCommand::define(CLI::App &app)
{
    CLI::App &command =
        *app.add_subcommand(name(), "write a field of a variable (or add a variable) and save the profile");
    command.add_option("NAME", variable_, "the variable's name")->required();
    auto guid =
        command.add_option("--guid", guid_, "the variable's vendor GUID, needed when several hold the name");
    auto offset = command.add_option("--offset", offset_, "the field's first byte (decimal or 0x hex)");
    auto value = command.add_option("--value", value_, "the number stored little-endian in the field");
    auto size = command.add_option("--size", size_, "the field's size for --value: 1, 2, 4 or 8 bytes");
    auto data = command.add_option("--data", data_, "the bytes stored from the offset, as hex pairs");
    auto create = command.add_flag("--create", create_, "add a new variable holding --data");
    auto attributes =
        command.add_option("--attributes", attributes_, "the new variable's attribute bits (7: NV+BS+RT)");
    // Number and size come as a pair: fieldBytes() tests value_ alone and then dereferences size_.
    value->needs(size);
    size->needs(value);
    // The hex bytes carry their own length, so neither a number nor a size may stand beside them.
    data->excludes(value)->excludes(size);
    // create() dereferences the GUID, the attributes and the data untested and relies on these
    // needs. --size is barred as well, since it needs --value.
    create->needs(guid)->needs(attributes)->needs(data)->excludes(offset)->excludes(value);
    attributes->needs(create);
    return command;
}

Outcome SetVarCommand::run(const Invocation &invocation)
{
    // The flag alone picks the path; the parser has already turned down options that belong to the
    // other one.
    return create_ ? create(invocation) : writeField(invocation);
}

std::vector<uint8_t> SetVarCommand::fieldBytes() const
{
    // Hex bytes may have other lengths than the four allowed for --value; requireField() later
    // checks the length against the variable.
    if (data_)
        return Numbers::parseHexBytes(*data_, "data");
    if (!value_)
        throw ToolError("nothing to write: expected --value V --size N or --data HEX");
    uint64_t size = Numbers::parse(*size_, "size");
    // These are the sizes VariableText::value() reads back as one number, so the report can show
    // the number written.
    if (size != 1 && size != 2 && size != 4 && size != 8)
        throw ToolError(fmt::format("unsupported size {} for --value: expected 1, 2, 4 or 8 bytes (--data "
                                    "writes other sizes)",
                                    size));
    uint64_t value = Numbers::parse(*value_, "value");
    // The size test must come first, because shifting a 64-bit number by 64 bits is undefined. For
    // size 1, 0x1FF >> 8 is 1, so the value is refused and the message names 0xFF as the most that
    // fits.
    if (size < 8 && value >> (8 * size) != 0)
        throw ToolError(fmt::format("value {} does not fit {} byte(s): expected at most 0x{:X}", *value_,
                                    size, (uint64_t(1) << (8 * size)) - 1));
    std::vector<uint8_t> bytes(size);
    // Lowest byte first: 0x1234 with size 2 is stored as 34 12.
    for (std::size_t i = 0; i < bytes.size(); i++)
        bytes[i] = uint8_t(value >> (8 * i));
    return bytes;
}

std::string SetVarCommand::writeField(const Invocation &invocation)
{
    using VariableText::Json;
    std::optional<sim::Guid> guid = VariableLookup::parseGuid(guid_);
    // Tested here and not made a required option, because --create goes without an offset.
    if (!offset_)
        throw ToolError("no field given: expected --offset N with --value V --size N or --data HEX");
    uint64_t offset = Numbers::parse(*offset_, "offset");
    std::vector<uint8_t> bytes = fieldBytes();

    BoardProfile board(invocation.boardPath);
    sim::UefiVariable &variable = VariableLookup::find(board.variables(), variable_, guid);
    // Must precede the iterator arithmetic below: an offset or length past the end would make the
    // copy write outside the vector.
    VariableLookup::requireField(variable, offset, bytes.size());
    std::vector<uint8_t> data = variable.data();
    auto first = data.begin() + std::ptrdiff_t(offset);
    // The old bytes are taken before the copy overwrites them, as the report shows both.
    std::vector<uint8_t> old(first, first + std::ptrdiff_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), first);
    variable.setData(std::move(data));
    board.save();

    // --data can give a length such as 3, which has no number: JSON then shows null and the text
    // leaves the value line out.
    std::optional<uint64_t> value = VariableText::value(bytes);
    std::optional<uint64_t> oldValue = VariableText::value(old);
    if (invocation.json) {
        return VariableText::document(Json{
            {"name", variable.name()},
            {"guid", variable.guid().text()},
            {"offset", offset},
            {"size", bytes.size()},
            {"bytes", JsonStyle::bytes(bytes)},
            {"value", value ? Json(*value) : Json(nullptr)},
            {"oldBytes", JsonStyle::bytes(old)},
            {"oldValue", oldValue ? Json(*oldValue) : Json(nullptr)},
            {"profile", board.path()},
        });
    }
    std::string text = VariableText::line("name", variable.name());
    text += VariableText::line("guid", variable.guid().text());
    text += VariableText::line("offset", fmt::format("0x{:X} ({})", offset, offset));
    text += VariableText::line("size", fmt::format("{}", bytes.size()));
    text += VariableText::field(bytes);
    text += VariableText::field(old, "old ");
    return text + VariableText::line("saved to", board.path());
}

std::string SetVarCommand::create(const Invocation &invocation)
{
    using VariableText::Json;
    // The profile refuses such names when the board boots, so a saved one would spoil the file.
    if (variable_.empty() || !sim::UefiVariableName::toUtf16(variable_))
        throw ToolError(
            fmt::format("malformed variable name \"{}\": expected non-empty UTF-8 text without NUL "
                        "characters",
                        variable_));
    // Never an empty optional here: --create needs --guid, and parseGuid() throws for text it
    // cannot read.
    sim::Guid guid = *VariableLookup::parseGuid(guid_);
    uint64_t attributes = Numbers::parse(*attributes_, "attributes");
    // SetVariable with no attributes deletes a variable; one that is stored always has some.
    if (attributes == 0 || attributes > UINT32_MAX)
        throw ToolError(fmt::format("attributes {} out of range: expected 0x1 to 0xFFFFFFFF", *attributes_));
    std::vector<uint8_t> data = Numbers::parseHexBytes(*data_, "data");

    BoardProfile board(invocation.boardPath);
    sim::VariableStore &store = board.variables();
    // Only the same name under the same GUID counts as a duplicate; a name may be held under
    // several GUIDs.
    if (store.find(variable_, guid) != nullptr)
        throw ToolError(
            fmt::format("the variable \"{}\" {} exists already: write its fields without --create", variable_,
                        guid.text()));
    // The range check above makes the narrowing to 32 bits lossless. `data` is moved from here, so
    // the report reads the bytes from the stored variable.
    const sim::UefiVariable &variable =
        store.put(sim::UefiVariable(variable_, guid, uint32_t(attributes), std::move(data)));
    board.save();

    if (invocation.json) {
        Json json = VariableText::headerJson(variable);
        json["data"] = JsonStyle::bytes(variable.data());
        json["profile"] = board.path();
        return VariableText::document(json);
    }
    return VariableText::header(variable) + VariableText::line("saved to", board.path()) + "\n" +
           VariableText::hexDump(variable.data());
}

} // namespace zlboard
