// One zlcapsule command: its part of the command line and what it does. Commands are listed in
// CommandTable, the only place that knows them all.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

class Command {
  public:
    virtual ~Command() = default;

    virtual const char *name() const = 0;
    // Adds the command's subcommand, with its arguments bound to the command's members.
    virtual CLI::App &define(CLI::App &app) = 0;
    // Does the work and returns what to print. ToolError on failure; output files are written
    // only when everything else has succeeded.
    virtual std::string run() = 0;
};
