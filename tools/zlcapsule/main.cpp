// zlcapsule: builds and signs BIOS capsules for the board's secure-flash service, and makes the
// signing keys.
#include "tools/zlcapsule/CommandTable.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace {

int fail(const char *message)
{
    std::fprintf(stderr, "zlcapsule: %s\n", message);
    return 1;
}

void print(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace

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
        print(app.help());
        return 0;
    } catch (const CLI::CallForAllHelp &) {
        print(app.help("", CLI::AppFormatMode::All));
        return 0;
    } catch (const CLI::ParseError &error) {
        return fail(error.what());
    }

    for (const auto &[subcommand, command] : defined) {
        if (!subcommand->parsed())
            continue;
        try {
            print(command->run());
            return 0;
        } catch (const std::exception &error) {
            return fail(error.what());
        }
    }
    return fail(
        ("no command given: expected one of " + names + " (zlcapsule --help describes them)").c_str());
}
