// zlhub's command base. Each command is a class in its own file, listed in CommandTable, the only
// place that knows them all. Commands joined by "+" run in one process, on one board and one loaded
// plug-in, so that items whose state lives in the plug-in (a selection, staged values) see the
// commands before them: every command of the line gets an object of its own, which keeps its
// arguments from the line to the end of the run. That is why zlhub's base is not the sibling tools'
// Tool::Command, whose one run() does a whole invocation: here every command of a run is checked
// against the loaded items (plan) before the first one runs.
#pragma once

#include "tools/common/Command.h"
#include "tools/zlhub/PluginCatalogue.h"
#include "tools/zlhub/Report.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace zlhub {

struct Options;

// Where the `trace` command's texts come from.
enum class TraceSource {
    Board,    // the board captured every trace (Linux: the plug-in's kernel32 is the simulator's)
    Debugger, // the debugging parent prints them (Windows); the session prints nothing
};

// What a command runs with.
struct RunContext {
    const PluginCatalogue &catalogue;
    const Report &report;
    TraceSource traceSource;
    bool json; // the report is JSON documents rather than text
};

// What a command that ran leaves for the run's report.
struct StepOutput {
    // Its part of the report; null when it has none (a hold that could not start).
    std::optional<std::string> text;
    // Set when it was refused (an item answered anything but success): the line for stderr, without
    // what the refusal means for the board. The run stops there.
    std::optional<std::string> refusal;
    // The exit code of a run that otherwise succeeded (the board saved), when not 0: a watch that an
    // interrupt ended.
    int exitCode = 0;
};

class Command {
  public:
    virtual ~Command() = default;

    virtual const char *name() const = 0;
    // Adds the command's subcommand, with its arguments bound to the command's members. Its
    // positional arguments name it in the list of commands of a line that gave none.
    virtual CLI::App &define(CLI::App &app) = 0;
    // Checks the arguments the line gave and turns their numbers into what the command takes, before
    // the board boots or the plug-in loads: the mistake, or empty.
    virtual std::string check() { return {}; }
    // Why the command must be the run's only one, or null when it may stand with others.
    virtual const char *mustRunAlone() const { return nullptr; }
    // Whether the command calls an item's set entry, which changes the board's settings: on the
    // installed driver library's board (--system) only with --allow-writes. A get, a describe and a
    // list read, although an item's get makes port writes to read (an index register, an SMBus
    // command, the BIOS's mailbox request): they select what is read and change no setting.
    virtual bool changesSettings() const { return false; }
    // The file the command's --log appends to (sensors --log), or empty: one that is
    // the --board profile's own is refused, since the board's save would replace what it wrote.
    virtual std::string logFile() const { return {}; }

    // A command that runs the whole session its own way (replay: loads the plug-in itself and makes
    // the calls of a recording) does so here, as the run's only command; null for the others.
    virtual std::optional<Tool::Outcome> runSession(const Options &) { return std::nullopt; }

    // Before the first command of the run runs: finds the command's item among the loaded ones and
    // turns its values into what the item takes. ToolError for a mistake; ItemRefused when a call
    // it needed for that was refused.
    virtual void plan(const PluginCatalogue &) {}
    // Does the work.
    virtual StepOutput run(const RunContext &context) = 0;

    // Once the run ended or stopped at a refusal, for every command that ran and gave a text: first
    // runEnded() for each, then finalText() for each, which replaces the command's text when it
    // gives one (hold-mutex: how long the commands after it ran).
    virtual void runEnded() {}
    virtual std::optional<std::string> finalText(const Report &) { return std::nullopt; }

#if defined(_WIN32)
    // The run's only command under Windows may do its work in this process, with no board and no
    // plug-in (hold-mutex: the system's mutex, for the plug-in of another process to wait for);
    // null when the run goes on as usual.
    virtual std::optional<Tool::Outcome> runWithoutBoard()
    {
        return std::nullopt;
    }
#endif
};

} // namespace zlhub
