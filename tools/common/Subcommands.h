// The command-line frame of the tools: the command line parsed with the help and the mistakes
// handled alike, and, for the tools built from command classes, the one command given found.
#pragma once

#include "tools/common/Console.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Parses the command line: nothing when the tool goes on, else its exit code (0 after printing the
// help, 1 after a mistake, reported as "TOOL: ...").
inline std::optional<int> parseCommandLine(CLI::App &app, int argc, char **argv, const char *tool)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        Console::print(app.help());
        return 0;
    } catch (const CLI::CallForAllHelp &) {
        Console::print(app.help("", CLI::AppFormatMode::All));
        return 0;
    } catch (const CLI::ParseError &error) {
        if (error.get_exit_code() == 0) {
            Console::print(app.help());
            return 0;
        }
        return Console::fail(tool, error.what());
    }
    return std::nullopt;
}

// The subcommands a tool's command classes define on its app (each class's define() adds its own).
template <class Command> class Subcommands {
  public:
    Subcommands(CLI::App &app, const std::vector<std::unique_ptr<Command>> &commands)
    {
        for (const std::unique_ptr<Command> &command : commands) {
            defined_.emplace_back(&command->define(app), command.get());
            names_ += (names_.empty() ? "" : ", ") + std::string(command->name());
        }
    }

    // The command the parsed line gave, or null.
    Command *given() const
    {
        for (const auto &[subcommand, command] : defined_) {
            if (subcommand->parsed())
                return command;
        }
        return nullptr;
    }

    // The failure of a line that gave none.
    int failNoneGiven(const char *tool) const
    {
        return Console::fail(tool, "no command given: expected one of " + names_ + " (" + tool +
                                       " --help describes them)");
    }

  private:
    std::vector<std::pair<CLI::App *, Command *>> defined_;
    std::string names_;
};
