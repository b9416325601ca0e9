// The command base of the tools built from command classes (zlboard, zlcapsule, zlflash): one
// class per command, listed in the tool's CommandTable, and one way of running the command the line
// gave, with the same exit codes in every tool.
//
// Exit codes: 0 success; 1 the tool could not do what was asked (a mistake on the command line, a
// missing or malformed file: one line on stderr, nothing on stdout); 2 the library or an item
// refused (the report on stdout, one line on stderr); a command may answer another code of its own
// (zlflash verify: 3 when the flash differs; zlflash: 4 when the board could not be saved after the
// calls).
#pragma once

#include "tools/common/Console.h"
#include "tools/common/Subcommands.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tool {

constexpr int kExitRefused = 2;

// What a command leaves for main: the text for stdout and, when something refused, its exit code
// and the one line for stderr.
struct Outcome {
    std::string text;
    int exitCode = 0;
    std::optional<std::string> message; // for stderr, after the text
    // For stderr after `message`: what a run whose calls were made could not keep (zlflash: the
    // board's save failed), with the exit code the command gave for it.
    std::optional<std::string> saveFailure;

    Outcome() = default;
    Outcome(std::string printed) : text(std::move(printed)) {}

    // The library or an item refused: the report still goes to stdout.
    static Outcome refused(std::string printed, std::string why, int code = kExitRefused)
    {
        Outcome outcome(std::move(printed));
        outcome.exitCode = code;
        outcome.message = std::move(why);
        return outcome;
    }
};

// One command: its part of the command line and what it does. Invocation holds what the tool's own
// options ask for, whatever the command.
template <class Invocation> class Command {
  public:
    virtual ~Command() = default;

    virtual const char *name() const = 0;
    // Adds the command's subcommand, with its arguments bound to the command's members.
    virtual CLI::App &define(CLI::App &app) = 0;
    // Does the work. ToolError (or another exception) when the tool cannot do what was asked; files
    // the user owns are written only once everything they depend on has succeeded.
    virtual Outcome run(const Invocation &invocation) = 0;
};

template <class Invocation> using Commands = std::vector<std::unique_ptr<Command<Invocation>>>;

// Parses the line, runs the one command it gave and answers the exit code. `prepare` turns what
// the tool's own options hold into the invocation once the line parsed; it may throw, like a
// command, to report a mistake.
inline void prepareNothing(...) {}

template <class Invocation, class Prepare = void (*)(...)>
int runCommandLine(CLI::App &app, const Commands<Invocation> &commands, int argc, char **argv,
                   const char *tool, Invocation &invocation, Prepare prepare = prepareNothing)
{
    const Subcommands<Command<Invocation>> subcommands(app, commands);
    if (std::optional<int> done = parseCommandLine(app, argc, argv, tool))
        return *done;
    Command<Invocation> *command = subcommands.given();
    if (command == nullptr)
        return subcommands.failNoneGiven(tool);
    try {
        prepare(invocation);
        Outcome outcome = command->run(invocation);
        Console::print(outcome.text);
        if (outcome.message)
            std::fprintf(stderr, "%s: %s\n", tool, outcome.message->c_str());
        if (outcome.saveFailure)
            std::fprintf(stderr, "%s: %s\n", tool, outcome.saveFailure->c_str());
        return outcome.exitCode;
    } catch (const std::exception &error) {
        return Console::fail(tool, error.what());
    }
}

} // namespace Tool
