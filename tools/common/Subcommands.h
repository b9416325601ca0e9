// The command-line frame of the tools: the command line parsed with the help and the mistakes
// handled alike, and, for the tools built from command classes, the one command given found.
#pragma once

#include "tools/common/Console.h"
#include "tools/common/DidYouMean.h"
#include "tools/common/ToolVersion.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// "zlboard 0.1.0 (10f790e)": the tool, the project's version and the build's git description.
inline std::string versionText(const std::string &tool)
{
    std::string description = ZL_GIT_DESCRIPTION;
    return tool + " " + ZL_PROJECT_VERSION + (description.empty() ? "" : " (" + description + ")");
}

// Adds --version, which prints versionText() and exits 0.
inline void addVersionFlag(CLI::App &app, const std::string &tool)
{
    app.set_version_flag("--version", versionText(tool), "print the tool's version and exit");
}

// For a line the parser refused: " (did you mean list?)" when a word it could not place is near
// one of the app's commands, else empty.
inline std::string commandSuggestion(const CLI::App &app)
{
    std::vector<std::string> names;
    for (const CLI::App *subcommand : app.get_subcommands({}))
        names.push_back(subcommand->get_name());
    if (names.empty())
        return {};
    for (const std::string &word : app.remaining()) {
        if (word.empty() || word[0] == '-' || std::find(names.begin(), names.end(), word) != names.end())
            continue;
        if (std::string near = DidYouMean::suggestion(word, names); !near.empty())
            return near;
    }
    return {};
}

// Parses the command line: nothing when the tool goes on, else its exit code (0 after printing the
// help or the version, 1 after a mistake, reported as "TOOL: ..." with the command nearest a
// mistyped one).
inline std::optional<int> parseCommandLine(CLI::App &app, int argc, char **argv, const char *tool)
{
    addVersionFlag(app, tool);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForVersion &version) {
        Console::print(std::string(version.what()) + "\n");
        return 0;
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
        return Console::fail(tool, error.what() + commandSuggestion(app));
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
