/*
 * Prints the simulated board's CMOS RAM, either whole or one byte, as text or JSON. define() binds
 * the option to index_ when the command line is set up, and run() later reads it, so the same
 * command object must serve both. The board is only read and is not saved.
 */
#include "tools/zlboard/CmosCommand.h"

#include "tools/common/ToolError.h"
#include "tools/zlboard/BoardProfile.h"
#include "tools/zlboard/Numbers.h"
#include "tools/zlboard/VariableText.h"

#include "sim/devices/Cmos.h"

#include <fmt/format.h>

#include <vector>

namespace zlboard {

CLI::App &CmosCommand::define(CLI::App &app)
{
    CLI::App &command = *app.add_subcommand(name(), "show the CMOS RAM, or one byte of it");
    command.add_option("--index", index_, "the byte's index, 0 to 0x7F (decimal or 0x hex)");
    return command;
}

Outcome CmosCommand::run(const Invocation &invocation)
{
    using VariableText::Json;
    std::optional<uint64_t> index;
    if (index_) {
        index = Numbers::parse(*index_, "index");
        // Checked on the 64-bit value, before the casts to uint8_t below: 0x105 would otherwise be
        // cut to 5 and show the wrong byte. A bad index is also reported before the board is
        // loaded.
        if (*index >= sim::Cmos::kSize)
            throw ToolError(
                fmt::format("index {} out of range: expected 0 to 0x{:X}", *index_, sim::Cmos::kSize - 1));
    }

    BoardProfile board(invocation.boardPath);
    const sim::Cmos &cmos = board.cmos();
    if (index) {
        uint8_t value = cmos.byte(uint8_t(*index));
        if (invocation.json)
            return VariableText::document(Json{{"index", *index}, {"value", value}});
        // The index is shown in both bases, so 16 reads as 0x10 (16).
        return VariableText::line("index", fmt::format("0x{:02X} ({})", *index, *index)) +
               VariableText::line("value", VariableText::valueText(value, 1));
    }
    std::vector<uint8_t> ram(sim::Cmos::kSize);
    for (std::size_t i = 0; i < ram.size(); i++)
        ram[i] = cmos.byte(uint8_t(i));
    if (invocation.json)
        return VariableText::document(Json{{"ram", JsonStyle::bytes(ram)}});
    return VariableText::hexDump(ram);
}

} // namespace zlboard
