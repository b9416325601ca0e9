// One zlboard command: its part of the command line and what it does with the board. Commands are
// listed in CommandTable, the only place that knows them all.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

// What the tool's own options ask for, whatever the command.
struct Invocation {
    std::optional<std::string> boardPath; // null: the simulator's embedded default board
    bool json = false;
};

class Command {
  public:
    virtual ~Command() = default;

    virtual const char *name() const = 0;
    // Adds the command's subcommand, with its arguments bound to the command's members.
    virtual CLI::App &define(CLI::App &app) = 0;
    // Checks its arguments, opens the board and returns what to print. ToolError on failure; the
    // profile file is written, if at all, only when everything else has succeeded.
    virtual std::string run(const Invocation &invocation) = 0;
};
