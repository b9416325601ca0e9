// zlboard: shows and edits the simulated board's state kept in its board profile.
#include "tools/common/BoardLock.h"
#include "tools/common/Command.h"
#include "tools/common/Console.h"
#include "tools/common/ToolError.h"
#include "tools/zlboard/CommandTable.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char **argv)
{
    CLI::App app{"Shows and edits the simulated board's state kept in its board profile.", "zlboard"};
    zlboard::Invocation invocation;
    std::string board;
    auto boardOption = app.add_option(
        "--board", board,
        "board profile file (default: the simulator's built-in board, which cannot be edited)");
    app.add_flag("--json", invocation.json, "print JSON instead of text");
    // The tool's options may stand before or after the command.
    app.fallthrough();
    app.require_subcommand(0, 1);

    std::unique_ptr<BoardLock::Hold> boardLock;
    return Tool::runCommandLine(app, zlboard::CommandTable::commands(), argc, argv, "zlboard", invocation,
                                [&](zlboard::Invocation &given) {
                                    if (boardOption->count() > 0) {
                                        given.boardPath = board;
                                        // Held until the board is saved and the report printed.
                                        boardLock = BoardLock::take(board, "zlboard");
                                    }
                                });
}
