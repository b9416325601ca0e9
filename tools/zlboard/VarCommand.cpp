/*
 * Shows one variable, whole or as a single field, and saves nothing. run() parses the GUID and the
 * numbers before it loads the board, so malformed text fails first. VariableLookup then finds the
 * variable and checks the field, and VariableText lays out the answer. Whether --offset was given
 * chooses between the two reports.
 */
#include "tools/zlboard/VarCommand.h"

#include "tools/zlboard/BoardProfile.h"
#include "tools/zlboard/Numbers.h"
#include "tools/zlboard/VariableLookup.h"
#include "tools/zlboard/VariableText.h"

#include <fmt/format.h>

namespace zlboard {

CLI::App &VarCommand::define(CLI::App &app)
{
    CLI::App &command = *app.add_subcommand(name(), "show a variable's data, or one field of it");
    command.add_option("NAME", variable_, "the variable's name")->required();
    command.add_option("--guid", guid_, "the variable's vendor GUID, needed when several hold the name");
    auto offset = command.add_option("--offset", offset_, "the field's first byte (decimal or 0x hex)");
    auto size = command.add_option("--size", size_, "the field's size in bytes (decimal or 0x hex)");
    // Needed both ways: run() tests offset_ alone and then dereferences size_, and a lone --size
    // would otherwise be ignored without a word.
    offset->needs(size);
    size->needs(offset);
    return command;
}

Outcome VarCommand::run(const Invocation &invocation)
{
    using VariableText::Json;
    std::optional<sim::Guid> guid = VariableLookup::parseGuid(guid_);
    std::optional<uint64_t> offset;
    uint64_t size = 0;
    if (offset_) {
        offset = Numbers::parse(*offset_, "offset");
        size = Numbers::parse(*size_, "size");
    }

    BoardProfile board(invocation.boardPath);
    // The variable lives in the board's store, so `board` must outlive this reference.
    const sim::UefiVariable &variable = VariableLookup::find(board.variables(), variable_, guid);
    std::span<const uint8_t> data(variable.data());

    if (!offset) {
        if (invocation.json) {
            Json json = VariableText::headerJson(variable);
            json["data"] = JsonStyle::bytes(variable.data());
            return VariableText::document(json);
        }
        return VariableText::header(variable) + "\n" + VariableText::hexDump(data);
    }

    // subspan() does not check its bounds, so this must come first. In a 4-byte variable, 2 bytes
    // at offset 2 pass and 2 bytes at offset 3 throw.
    VariableLookup::requireField(variable, *offset, size);
    std::span<const uint8_t> field = data.subspan(std::size_t(*offset), std::size_t(size));
    // Empty for a size such as 3: JSON shows null and the text has no value line.
    std::optional<uint64_t> value = VariableText::value(field);
    if (invocation.json) {
        return VariableText::document(Json{
            {"name", variable.name()},
            {"guid", variable.guid().text()},
            {"offset", *offset},
            {"size", size},
            {"bytes", JsonStyle::bytes(field.data(), field.size())},
            {"value", value ? Json(*value) : Json(nullptr)},
        });
    }
    std::string text = VariableText::line("name", variable.name());
    text += VariableText::line("guid", variable.guid().text());
    text += VariableText::line("offset", fmt::format("0x{:X} ({})", *offset, *offset));
    text += VariableText::line("size", fmt::format("{}", size));
    return text + VariableText::field(field);
}

} // namespace zlboard
