/*
 * Lists the board's variables in the store's own order and changes nothing. JSON gets one header
 * record for each variable, without its data. Text is collected as a table of strings first,
 * because a column's width is known only once all its cells are.
 */
#include "tools/zlboard/VarsCommand.h"

#include "tools/zlboard/BoardProfile.h"
#include "tools/zlboard/VariableText.h"

#include "sim/firmware/VariableStore.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace zlboard {

CLI::App &VarsCommand::define(CLI::App &app)
{
    return *app.add_subcommand(name(), "list the UEFI variables: name, GUID, attributes and size in bytes");
}

Outcome VarsCommand::run(const Invocation &invocation)
{
    BoardProfile board(invocation.boardPath);
    const std::vector<sim::UefiVariable> &variables = board.variables().variables();

    if (invocation.json) {
        VariableText::Json list = VariableText::Json::array();
        for (const sim::UefiVariable &variable : variables)
            list.push_back(VariableText::headerJson(variable));
        return VariableText::document(list);
    }

    using Row = std::array<std::string, 4>;
    // The headings are an ordinary first row, so they count towards the widths and print through
    // the same loop. A board without variables shows the headings alone.
    std::vector<Row> table{{"NAME", "GUID", "ATTRIBUTES", "SIZE"}};
    for (const sim::UefiVariable &variable : variables)
        table.push_back({variable.name(), variable.guid().text(),
                         fmt::format("0x{:X} {}", variable.attributes(),
                                     sim::UefiVariable::attributeText(variable.attributes())),
                         fmt::format("{}", variable.size())});
    std::array<std::size_t, 4> widths{};
    // Each column becomes as wide as its longest cell: sizes 8 and 16384 under "SIZE" give 5, so
    // the 8 is led by four spaces.
    for (const Row &row : table)
        for (std::size_t column = 0; column < row.size(); column++)
            widths[column] = std::max(widths[column], row[column].size());
    std::string text;
    for (const Row &row : table) {
        // Sizes are right-aligned, so that their digits line up.
        text += fmt::format("{:<{}}  {:<{}}  {:<{}}  {:>{}}\n", row[0], widths[0], row[1], widths[1], row[2],
                            widths[2], row[3], widths[3]);
    }
    return text;
}

} // namespace zlboard
