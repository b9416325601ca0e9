// zlboard: shows and edits the simulated board's state kept in its board profile.
#include "tools/zlboard/CommandTable.h"
#include "tools/common/Console.h"
#include "tools/common/ToolError.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char **argv)
{
    CLI::App app{"Shows and edits the simulated board's state kept in its board profile.", "zlboard"};
    Invocation invocation;
    std::string board;
    auto boardOption = app.add_option(
        "--board", board,
        "board profile file (default: the simulator's built-in board, which cannot be edited)");
    app.add_flag("--json", invocation.json, "print JSON instead of text");
    // The tool's options may stand before or after the command.
    app.fallthrough();
    app.require_subcommand(0, 1);

    std::vector<std::unique_ptr<Command>> commands = CommandTable::commands();
    std::vector<std::pair<CLI::App *, Command *>> defined;
    std::string names;
    for (const std::unique_ptr<Command> &command : commands) {
        defined.emplace_back(&command->define(app), command.get());
        names += (names.empty() ? "" : ", ") + std::string(command->name());
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        Console::print(app.help());
        return 0;
    } catch (const CLI::CallForAllHelp &) {
        Console::print(app.help("", CLI::AppFormatMode::All));
        return 0;
    } catch (const CLI::ParseError &error) {
        return Console::fail("zlboard", error.what());
    }
    if (boardOption->count() > 0)
        invocation.boardPath = board;

    for (const auto &[subcommand, command] : defined) {
        if (!subcommand->parsed())
            continue;
        try {
            Console::print(command->run(invocation));
            return 0;
        } catch (const std::exception &error) {
            return Console::fail("zlboard", error.what());
        }
    }
    return Console::fail("zlboard", "no command given: expected one of " + names + " (zlboard --help describes them)");
}
