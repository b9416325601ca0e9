#include "tools/zlhub/CommandLine.h"

#include "tools/common/Files.h"
#include "tools/common/Subcommands.h"
#include "tools/zlhub/CommandTable.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstring>
#include <utility>

namespace zlhub {

namespace {

// The word that joins the commands of one run.
constexpr const char *stepSeparator = "+";

// Keeps a tool option given in one command's part of the line, refusing a
// second, different one.
std::string mergeGlobal(const char *name, const std::string &value, std::string &kept, bool &given)
{
    // The same value may be repeated: "--board a" in two parts is accepted, "--board a" and then
    // "--board b" is not. The texts are compared as typed, so two spellings of one path count as
    // different.
    if (given && kept != value)
        return fmt::format("{} given twice with different values (\"{}\" and \"{}\")", name, kept, value);
    kept = value;
    given = true;
    return {};
}

// The failure of a part of the line that gave no command: each command with its positional
// arguments, "list, describe ITEM, ... or hold-mutex MUTEX MILLISECONDS".
std::string noCommandGiven(CLI::App &app)
{
    std::vector<CLI::App *> subcommands = app.get_subcommands([](CLI::App *) { return true; });
    std::string text = "no command given: expected ";
    for (size_t i = 0; i < subcommands.size(); ++i) {
        text += i == 0 ? "" : i + 1 == subcommands.size() ? " or " : ", ";
        text += subcommands[i]->get_name();
        for (const CLI::Option *option : subcommands[i]->get_options()) {
            if (option->get_positional())
                text += " " + option->get_name(true);
        }
    }
    return text;
}

// Parses one part of the line: Run, or Help with the usage text, or Error with the message, in `text`.
CommandLine::Outcome parseApp(CLI::App &app, int argc, char **argv, std::string &text)
{
    addVersionFlag(app, "zlhub");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForVersion &version) {
        text = std::string(version.what()) + "\n";
        return CommandLine::Outcome::Help;
    } catch (const CLI::CallForHelp &) {
        text = app.help();
        return CommandLine::Outcome::Help;
    } catch (const CLI::CallForAllHelp &) {
        text = app.help("", CLI::AppFormatMode::All);
        return CommandLine::Outcome::Help;
    } catch (const CLI::ParseError &error) {
        text = error.what() + commandSuggestion(app);
        return CommandLine::Outcome::Error;
    }
    return CommandLine::Outcome::Run;
}

} // namespace

// The tool's own options as one part of the line gives them.
struct CommandLine::ToolOptions {
    std::string board;
    std::string plugin;
    std::string record;
    bool json = false;
    bool child = false;
    bool system = false;
    bool allowWrites = false;
    CLI::Option *boardOption = nullptr;
    CLI::Option *pluginOption = nullptr;
    CLI::Option *recordOption = nullptr;

    void define(CLI::App &app)
    {
        boardOption = app.add_option("--board", board,
                                     "board profile file, saved back once every command succeeded (default: "
                                     "the simulator's built-in board, whose changes are not kept)");
        pluginOption =
            app.add_option("--plugin", plugin, "the plug-in to load (default: the one beside zlhub)");
        app.add_flag("--system", system,
                     "run on the board of the driver library installed beside zlhub (ZLIO.dll: a real "
                     "board's, or the recording proxy; on Linux the simulator's, on the board ZLSIM_BOARD "
                     "names) instead of the simulated board; nothing is saved");
        app.add_flag("--allow-writes", allowWrites,
                     "with --system: let set and ratio change the board's settings (reads need no flag)");
        recordOption = app.add_option("--record", record,
                                      "write the run's driver calls and host calls to this file, as a "
                                      "recording (docs/recording-format.md)");
        app.add_flag("--json", json, "print JSON instead of text");
        app.add_flag(childMarker, child)->group("");
        app.fallthrough();
        // At most one command; a missing one is reported with the list of commands.
        app.require_subcommand(0, 1);
    }
};

// The tool options as the parts of the line gave them so far.
struct CommandLine::Globals {
    std::string board;
    std::string plugin;
    std::string record;
    bool boardGiven = false;
    bool pluginGiven = false;
    bool recordGiven = false;
};

CommandLine::Outcome CommandLine::parse(int argc, char **argv)
{
    // The commands of the line: argv[0], then each run of words between separators.
    std::vector<std::vector<char *>> parts(1, std::vector<char *>{argv[0]});
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], stepSeparator) == 0)
            parts.push_back({argv[0]});
        else
            parts.back().push_back(argv[i]);
    }
    Globals globals;
    for (std::vector<char *> &part : parts) {
        Outcome outcome = parseStep(static_cast<int>(part.size()), part.data(), globals);
        if (outcome != Outcome::Run)
            return outcome;
    }
    for (const std::unique_ptr<Command> &step : options_.steps) {
        const char *alone = step->mustRunAlone();
        if (alone != nullptr && options_.steps.size() > 1) {
            text_ = fmt::format("{}, so it must be the run's only command", alone);
            return Outcome::Error;
        }
    }
    if (std::string mistake = checkSystem(globals.boardGiven); !mistake.empty()) {
        text_ = std::move(mistake);
        return Outcome::Error;
    }
    if (globals.boardGiven)
        options_.boardPath = globals.board;
    if (globals.pluginGiven)
        options_.pluginPath = globals.plugin;
    if (globals.recordGiven && globals.boardGiven) {
        if (std::string what = Files::boardFileNamed(globals.record, globals.board); !what.empty()) {
            text_ = fmt::format("--record {} is {} (--board {}): name another file for the recording",
                                globals.record, what, globals.board);
            return Outcome::Error;
        }
    }
    for (const std::unique_ptr<Command> &step : options_.steps) {
        const std::string written = step->logFile();
        if (written.empty() || !globals.boardGiven)
            continue;
        if (std::string what = Files::boardFileNamed(written, globals.board); !what.empty()) {
            text_ = fmt::format("{} --log {} is {} (--board {}): name another file for the log", step->name(),
                                written, what, globals.board);
            return Outcome::Error;
        }
    }
    if (globals.recordGiven)
        options_.recordPath = globals.record;
    return Outcome::Run;
}

CommandLine::Outcome CommandLine::parseStep(int argc, char **argv, Globals &globals)
{
    CLI::App app{"Loads the zlbios32 plug-in over the simulated board and drives its items. Several commands "
                 "joined by \" + \" run in one process, in order.",
                 "zlhub"};
    ToolOptions tool;
    tool.define(app);
    // Each part of the line has objects of its own, the one it gives kept for the run.
    std::vector<std::unique_ptr<Command>> commands = CommandTable::commands();
    const Subcommands<Command> subcommands(app, commands);
    Outcome outcome = parseApp(app, argc, argv, text_);
    if (outcome != Outcome::Run)
        return outcome;

    Command *given = subcommands.given();
    if (given == nullptr) {
        text_ = noCommandGiven(app);
        return Outcome::Error;
    }
    text_ = keep(tool, globals);
    if (text_.empty())
        text_ = given->check();
    if (!text_.empty())
        return Outcome::Error;
    for (std::unique_ptr<Command> &command : commands) {
        if (command.get() == given)
            options_.steps.push_back(std::move(command));
    }
    return Outcome::Run;
}

// Keeps the tool options of one part for the run: --board, --plugin and --record once, or the same
// in every part that gives them. The mistake, or empty.
std::string CommandLine::keep(const ToolOptions &tool, Globals &globals)
{
    std::string mistake;
    if (tool.boardOption->count() > 0)
        mistake = mergeGlobal("--board", tool.board, globals.board, globals.boardGiven);
    if (mistake.empty() && tool.pluginOption->count() > 0)
        mistake = mergeGlobal("--plugin", tool.plugin, globals.plugin, globals.pluginGiven);
    if (mistake.empty() && tool.recordOption->count() > 0)
        mistake = mergeGlobal("--record", tool.record, globals.record, globals.recordGiven);
    options_.json = options_.json || tool.json;
    options_.system = options_.system || tool.system;
    options_.allowWrites = options_.allowWrites || tool.allowWrites;
    options_.child = options_.child || tool.child;
    return mistake;
}

// The installed driver library's board is no profile, and its settings change only when the line
// says so; the mistake, or empty.
std::string CommandLine::checkSystem(bool boardGiven) const
{
    if (!options_.system) {
        if (options_.allowWrites)
            return "--allow-writes is for the board of the installed driver library (--system); the "
                   "simulated board takes every command without it";
        return {};
    }
    if (boardGiven)
        return "--board and --system both given: --board names a simulated board's profile, --system uses "
               "the installed driver library's board; give one of them";
    if (!options_.allowWrites) {
        for (const std::unique_ptr<Command> &step : options_.steps) {
            if (step->changesSettings())
                return fmt::format("{} changes the settings of the installed driver library's board "
                                   "(--system): give --allow-writes to let it",
                                   step->name());
        }
    }
    return {};
}

} // namespace zlhub
