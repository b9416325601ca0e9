// One zlflash command: its part of the command line and what it does with the library. Commands are
// listed in CommandTable, the only place that knows them all.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

// What the tool's own options ask for, whatever the command, with the numbers already checked.
struct Invocation {
    std::optional<std::string> boardPath; // null: the simulator's embedded default board
    std::string library;                  // "32", "64" or a library file; empty: this build's own
    uint32_t callerId = 0;
    uint32_t flags = 0;
    bool json = false;
};

// What a command leaves for main: the text to print and, when the library refused a call, the
// one-line message that goes to stderr with exit code 2.
struct Outcome {
    std::string text;
    std::optional<std::string> refusal;
};

class Command {
  public:
    virtual ~Command() = default;

    virtual const char *name() const = 0;
    // Adds the command's subcommand, with its arguments bound to the command's members.
    virtual CLI::App &define(CLI::App &app) = 0;
    // Boots the board, loads the library and makes its calls. ToolError when the tool cannot do
    // what was asked, before any call; the board profile is saved once the calls are made, and an
    // output file is written only when its call succeeded.
    virtual Outcome run(const Invocation &invocation) = 0;
};
