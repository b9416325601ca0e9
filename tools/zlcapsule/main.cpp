// zlcapsule: builds and signs BIOS capsules for the board's secure-flash service, and makes the
// signing keys.
#include "tools/common/Command.h"
#include "tools/common/Console.h"
#include "tools/zlcapsule/CommandTable.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char **argv)
{
    CLI::App app{"Builds and signs BIOS capsules for the board's secure-flash service.", "zlcapsule"};
    app.require_subcommand(0, 1);

    zlcapsule::Invocation invocation;
    app.add_flag("--json", invocation.json, "print JSON instead of text");
    // The tool's options may stand before or after the command.
    app.fallthrough();
    return Tool::runCommandLine(app, zlcapsule::CommandTable::commands(), argc, argv, "zlcapsule",
                                invocation);
}
