// zlcapsule: builds and signs BIOS capsules for the board's secure-flash service, and makes the
// signing keys.
#include "tools/common/Console.h"
#include "tools/common/Subcommands.h"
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

    std::vector<std::unique_ptr<Command>> commands = CommandTable::commands();
    const Subcommands<Command> subcommands(app, commands);
    if (std::optional<int> done = parseCommandLine(app, argc, argv, "zlcapsule"))
        return *done;

    Command *command = subcommands.given();
    if (command == nullptr)
        return subcommands.failNoneGiven("zlcapsule");
    try {
        Console::print(command->run());
        return 0;
    } catch (const std::exception &error) {
        return Console::fail("zlcapsule", error.what());
    }
}
