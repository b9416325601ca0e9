// zlcapsule: builds and signs BIOS capsules for the board's secure-flash service, and makes the
// signing keys.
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
        return Console::fail("zlcapsule", error.what());
    }

    for (const auto &[subcommand, command] : defined) {
        if (!subcommand->parsed())
            continue;
        try {
            Console::print(command->run());
            return 0;
        } catch (const std::exception &error) {
            return Console::fail("zlcapsule", error.what());
        }
    }
    return Console::fail("zlcapsule", 
        ("no command given: expected one of " + names + " (zlcapsule --help describes them)").c_str());
}
