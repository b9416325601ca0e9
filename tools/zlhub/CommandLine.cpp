/*
 * Splits the typed words at each lone "+" and turns every part into one checked step, with the
 * tool options gathered for the whole run. Each part goes through its own CLI11 parser, which
 * mostly fills plain strings; checkNumbers then converts these into the step, so that malformed
 * numbers get messages written here. The helpers return an error text, where an empty string means
 * success, and parseStep stores it in text_, where the first error stops the parse. Steps and
 * text_ accumulate in the object, so one object serves one parse, and its options are complete
 * only when the outcome is Run.
 */
#include "tools/zlhub/CommandLine.h"

#include "tools/zlhub/EntryLists.h"
#include "tools/zlhub/MutexHold.h"

#include "tools/zlhub/SubValues.h"
#include "tools/zlhub/Units.h"
#include "tools/zlhub/ValueParser.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace zlhub {

namespace {

// Larger areas than this are a typing error rather than anything an item exchanges.
constexpr uint32_t maximumDataSize = 0x100000;

// A day between two rounds of sensors --watch is more than anyone waits for.
constexpr double maximumWatchSeconds = 86400;

// The word that joins the commands of one run.
constexpr const char *stepSeparator = "+";

// The words of one command as typed, before any check. An empty string stands for an argument that
// was not given, so an option typed with an empty value counts as absent too.
struct RawArguments {
    std::string value;
    // Both documented bits are set, 1 to store and 2 to apply now, so a set without --operation
    // does both.
    std::string operation = "3";
    std::string dataHex;
    std::string dataSize;
    std::vector<std::string> subValues;
    std::string entries;
    std::string getValue;
    std::string mutex;
    std::string holdMs;
};

// CLI11 keeps references to the fields of raw, so raw must live until the parse is over. The
// exclusions declared here let checkNumbers take one source of data without looking for a clash.
void addDataOptions(CLI::App &command, RawArguments &raw, bool withSubValues)
{
    auto hex = command.add_option("--data", raw.dataHex, "initial bytes of the data area, as hex pairs");
    auto size = command.add_option("--data-size", raw.dataSize, "size of a zeroed data area in bytes");
    hex->excludes(size);
    if (withSubValues) {
        auto sub = command.add_option("--sub", raw.subValues,
                                      "KEY=VALUE for a structured item's data area (key offset, target, mode "
                                      "or a number; VALUE an index or a quantity such as -50mV); repeatable, "
                                      "ended for the item by the terminator");
        // An item's data area comes from one source only: sub-values, entries, hex bytes or a
        // zeroed size. A second one on the same command is refused during the parse.
        sub->excludes(hex)->excludes(size);
        auto entries = command.add_option("--entries", raw.entries,
                                          "a fan source item's list of 32-bit entries, joined by commas "
                                          "(e.g. 2,0x06030012,0x0406002C); the terminator is added");
        entries->excludes(hex)->excludes(size)->excludes(sub);
    }
}

// A value as typed: a plain number (the index) or a quantity with its unit suffix.
bool isValueText(std::string_view text)
{
    // Only the form is tested. The text itself travels on in the step, because whether a quantity
    // suits an item depends on the item, which is not known here.
    return ValueParser::parseValue(text) || Units::parse(text);
}

constexpr const char *valueExpected = "expected a decimal number (may be negative) or 0x-prefixed hex that "
                                      "fits 32 bits, or a quantity such as -50mV, 1.25V, 42x, 100MHz, 45C, "
                                      "3600rpm or 125W";

// Appends to subValues in the order typed and returns an empty string on success. On an error the
// pairs before the bad one stay in the list, which does no harm because the caller then drops the
// step.
std::string parseSubValues(const std::vector<std::string> &texts, std::vector<SubValueText> &subValues)
{
    for (const std::string &text : texts) {
        // The first equals sign divides the text: "mode=1=2" has the key "mode" and the value
        // "1=2", which must then pass the value check as a whole.
        size_t equals = text.find('=');
        std::optional<uint32_t> key;
        if (equals != std::string::npos)
            key = SubValues::parseKey(std::string_view(text).substr(0, equals));
        // The key is also empty when there was no equals sign, so both mistakes share this
        // message, and the substr below can rely on a valid position.
        if (!key)
            return fmt::format("malformed sub-value \"{}\": expected KEY=VALUE with KEY offset, target, mode "
                               "or a number",
                               text);
        std::string value = text.substr(equals + 1);
        if (!isValueText(value))
            return fmt::format("malformed sub-value \"{}\": {}", text, valueExpected);
        // The item would apply both, one after the other, and keep the last: a key given twice is a
        // mistake in one of the two.
        for (const SubValueText &given : subValues) {
            // Parsed keys are compared, not their spelling, so a name and a number that stand for
            // the same key count as a repeat.
            if (given.key == *key)
                return fmt::format("sub-value \"{}\": its key was given already (--sub {}={}): expected each "
                                   "key once",
                                   text, SubValues::keyName(*key), given.value);
        }
        subValues.push_back({*key, value});
    }
    return {};
}

// Checks the numbers of the raw arguments into the step; returns the error, if any.
std::string checkNumbers(const RawArguments &raw, Step &step)
{
    // hold-mutex has no item, value or data area, so it fills its two fields and leaves before the
    // checks for the other commands.
    if (step.command == Command::HoldMutex) {
        std::optional<std::string> name = MutexHold::nameOf(raw.mutex);
        if (!name)
            return fmt::format(
                "unknown mutex \"{}\": expected isa (Global\\Access_ISABUS.HTP.Method) or smbus "
                "(Global\\Access_SMBUS.HTP.Method)",
                raw.mutex);
        // The limit is part of the parse: a time above maximumMs gives the same message as text
        // that is no number.
        auto ms = ValueParser::parseUnsigned(raw.holdMs, MutexHold::maximumMs);
        if (!ms)
            return fmt::format("malformed time \"{}\": expected a whole number of milliseconds from 0 to {}",
                               raw.holdMs, MutexHold::maximumMs);
        step.mutexName = *name;
        step.holdMs = *ms;
        return {};
    }
    if (!raw.getValue.empty()) {
        auto value = ValueParser::parseValue(raw.getValue);
        if (!value)
            return fmt::format("malformed value \"{}\": expected a decimal number (may be negative) or "
                               "0x-prefixed hex that fits 32 bits",
                               raw.getValue);
        step.getValue = *value;
    }
    // Only set declares --entries, so for the other commands this text is empty and the step has
    // no list.
    if (!raw.entries.empty()) {
        step.entries = EntryLists::parse(raw.entries);
        if (!step.entries)
            return fmt::format("malformed entries \"{}\": expected 32-bit numbers (decimal, may be negative, "
                               "or 0x hex) joined by commas",
                               raw.entries);
        // The item would read the list only up to it and take the entries after it for unused room.
        if (std::find(step.entries->begin(), step.entries->end(), EntryLists::endEntry) !=
            step.entries->end())
            return fmt::format("entries \"{}\": 0xFFFFFFFF (-1) ends a list, and zlhub ends the list with it "
                               "itself: expected the entries without it",
                               raw.entries);
    }
    if (step.command == Command::Set) {
        // Data bytes alone do not make a write: "set ITEM --data 00" is refused here because none
        // of the three sources of a value is present.
        if (raw.value.empty() && raw.subValues.empty() && raw.entries.empty())
            return "set needs a VALUE (or --sub KEY=VALUE for a structured item, --entries LIST for a fan "
                   "source item)";
        if (!raw.value.empty() && !isValueText(raw.value))
            return fmt::format("malformed value \"{}\": {}", raw.value, valueExpected);
        // Stays empty when the write is given by sub-values or entries alone.
        step.value = raw.value;
        // The default "3" takes the same route as a typed number. The whole 32-bit range passes,
        // so bits beyond the two in the help text are not refused here.
        auto operation = ValueParser::parseUnsigned(raw.operation, UINT32_MAX);
        if (!operation)
            return fmt::format("malformed operation \"{}\": expected an unsigned 32-bit number",
                               raw.operation);
        step.operation = *operation;
    }
    // Leaving here skips no input, since the parser has already refused --data and --data-size
    // beside --sub.
    if (!raw.subValues.empty())
        return parseSubValues(raw.subValues, step.subValues);
    if (!raw.dataHex.empty()) {
        step.dataArea = ValueParser::parseHexBytes(raw.dataHex);
        if (!step.dataArea)
            return fmt::format("malformed data \"{}\": expected hex byte pairs, optionally separated by "
                               "spaces or colons",
                               raw.dataHex);
        // The limit itself is allowed: 0x100000 is 1048576 bytes, and one byte more is an error.
        if (step.dataArea->size() > maximumDataSize)
            return fmt::format("data too long: got {} bytes but expected at most {}", step.dataArea->size(),
                               maximumDataSize);
    } else if (!raw.dataSize.empty()) {
        auto size = ValueParser::parseUnsigned(raw.dataSize, maximumDataSize);
        if (!size)
            return fmt::format("malformed data size \"{}\": expected a number of bytes from 0 to {}",
                               raw.dataSize, maximumDataSize);
        // A size of 0 gives an area that is present but empty, which differs from a step with no
        // data area at all.
        step.dataArea = std::vector<uint8_t>(*size, 0);
    }
    return {};
}

// Tool options collected over all parts of the line. The flags record that an option was typed,
// which the strings cannot tell, since an empty path can be typed as well.
struct Globals {
    std::string board;
    std::string plugin;
    bool boardGiven = false;
    bool pluginGiven = false;
};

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

} // namespace

// Stops at the first part that asks for help or fails, and text_ then belongs to that part. Steps
// of earlier parts remain in options_, so a caller should use the options only after Run.
CommandLine::Outcome CommandLine::parse(int argc, char **argv)
{
    // The commands of the line: argv[0], then each run of words between separators.
    std::vector<std::vector<char *>> parts(1, std::vector<char *>{argv[0]});
    // "zlhub get 5 + list" becomes {zlhub, get, 5} and {zlhub, list}; the parser skips the first
    // word of each part as the program name. Only a whole word "+" separates, so "a+b" stays one
    // argument. A "+" at either end leaves a part with no command, which parseStep reports.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], stepSeparator) == 0)
            parts.push_back({argv[0]});
        else
            parts.back().push_back(argv[i]);
    }
    Globals globals;
    for (std::vector<char *> &part : parts) {
        Outcome outcome = parseStep(static_cast<int>(part.size()), part.data(), globals.board, globals.plugin,
                                    globals.boardGiven, globals.pluginGiven);
        if (outcome != Outcome::Run)
            return outcome;
    }
    // This waits until all parts are parsed, because a sensors command cannot tell from its own
    // part whether others follow it.
    for (const Step &step : options_.steps) {
        if (step.watchSeconds && options_.steps.size() > 1) {
            text_ = "sensors --watch runs until interrupted, so it must be the run's only command";
            return Outcome::Error;
        }
    }
    // The paths are set only when typed, so that an absent option remains distinguishable and the
    // default applies.
    if (globals.boardGiven)
        options_.boardPath = globals.board;
    if (globals.pluginGiven)
        options_.pluginPath = globals.plugin;
    return Outcome::Run;
}

// Builds a fresh parser and fresh variables for each part, so no argument of one command leaks
// into the next. It expects text_ to be empty on entry, which holds because parse stops after the
// first outcome other than Run.
CommandLine::Outcome CommandLine::parseStep(int argc, char **argv, std::string &boardKept,
                                            std::string &pluginKept, bool &boardGiven, bool &pluginGiven)
{
    CLI::App app{"Loads the zlbios32 plug-in over the simulated board and drives its items. Several commands "
                 "joined by \" + \" run in one process, in order.",
                 "zlhub"};
    Step step;
    RawArguments raw;
    std::string board;
    std::string plugin;
    bool json = false;
    bool child = false;
    auto boardOption =
        app.add_option("--board", board,
                       "board profile file, saved back once every command succeeded (default: the "
                       "simulator's built-in board, whose changes are not kept)");
    auto pluginOption =
        app.add_option("--plugin", plugin, "the plug-in to load (default: the one beside zlhub)");
    app.add_flag("--json", json, "print JSON instead of text");
    // The empty group name keeps this option out of the help text; the tool passes it to itself.
    app.add_flag(childMarker, child)->group("");
    // Lets a subcommand hand options it does not know to the tool, so "get 5 --json" works like
    // "--json get 5".
    app.fallthrough();
    // At most one command; a missing one is reported below with the list of commands.
    app.require_subcommand(0, 1);

    auto list = app.add_subcommand("list", "list the registered items with their current values");
    auto describe = app.add_subcommand("describe", "print an item's descriptor");
    // Three subcommands write to the same step.item. They cannot disturb each other, as at most
    // one subcommand is accepted in a part.
    describe->add_option("ITEM", step.item, "id (0x hex or decimal) or exact name")->required();
    auto get = app.add_subcommand("get", "read an item");
    get->add_option("ITEM", step.item, "id (0x hex or decimal) or exact name")->required();
    addDataOptions(*get, raw, false);
    get->add_option("--value", raw.getValue,
                    "the value the item's record carries in (the fan index of VEXFAN Multi Source Switch)");
    auto set = app.add_subcommand("set", "write an item");
    set->add_option("ITEM", step.item, "id (0x hex or decimal) or exact name")->required();
    set->add_option("VALUE", raw.value,
                    "the index (decimal, may be negative, or 0x hex) or a quantity in the item's unit: "
                    "mV, V, kHz, MHz, GHz, C, rpm, W or x (a ratio), e.g. 42x, 1.25V, -50mV");
    set->add_flag(
        "--raw", step.raw,
        "take a plain VALUE (and --sub values) as the raw index, unchecked against the item's range");
    set->add_option("--operation", raw.operation, "bit 0: store as persistent setting, bit 1: apply now")
        ->capture_default_str();
    addDataOptions(*set, raw, true);
    auto trace = app.add_subcommand("trace", "print the traces the plug-in wrote");
    auto sensors = app.add_subcommand("sensors", "read the hardware monitor's temperatures, fan speeds and "
                                                 "voltages, one line each with the range its item gives");
    // Optionals tell an absent option from any number typed, so a typed 0 still reaches the range
    // checks below.
    std::optional<double> watch;
    std::optional<uint32_t> rounds;
    auto watchOption = sensors->add_option("--watch", watch,
                                           "read again every SECONDS (decimals allowed) until interrupted");
    // Without --watch the parser itself refuses --rounds, so the check below need only look at the
    // rounds when a watch is given.
    sensors->add_option("--rounds", rounds, "with --watch: stop after N rounds")->needs(watchOption);
    auto holdMutex =
        app.add_subcommand("hold-mutex", "hold a hardware tools' bus mutex as another tool would, so "
                                         "that the plug-in waits for it");
    holdMutex->footer(
        "It prints one line once it holds the mutex and one once it released it. The plug-in waits at most\n"
        "500 ms for the mutex; a longer hold makes its item fail (status 0, exit code 2).\n"
        "With commands after it (hold-mutex isa 300 + get CPU) these wait for the mutex, and the released\n"
        "line tells how long they ran: on Linux the board's other tool holds the simulated mutex for\n"
        "MILLISECONDS of the board's time; under Windows a thread of zlhub holds the system's mutex for\n"
        "MILLISECONDS of real time.\n"
        "Alone under Windows it holds the system's mutex in this process, with no board and no plug-in,\n"
        "for the plug-in of another zlhub to wait for; the holding line is printed (and flushed) when the\n"
        "mutex is held, so a script can start that zlhub then. Alone on Linux it holds the board's mutex\n"
        "for no command.");
    holdMutex
        ->add_option("MUTEX", raw.mutex,
                     "isa (Global\\Access_ISABUS.HTP.Method: Super I/O and hardware monitor) or smbus "
                     "(Global\\Access_SMBUS.HTP.Method)")
        ->required();
    holdMutex->add_option("MILLISECONDS", raw.holdMs, "how long to hold it, from 0 to 86400000")->required();

    // Both help requests derive from CLI::ParseError, so their handlers must come first; otherwise
    // asking for help would end as an error.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        text_ = app.help();
        return Outcome::Help;
    } catch (const CLI::CallForAllHelp &) {
        text_ = app.help("", CLI::AppFormatMode::All);
        return Outcome::Help;
    } catch (const CLI::ParseError &error) {
        text_ = error.what();
        return Outcome::Error;
    }

    const std::pair<CLI::App *, Command> commands[] = {
        {list, Command::List},
        {describe, Command::Describe},
        {get, Command::Get},
        {set, Command::Set},
        {trace, Command::Trace},
        {sensors, Command::Sensors},
        {holdMutex, Command::HoldMutex},
    };
    // Whether a command was typed is tracked apart from step.command, whose initial value could
    // not show that none was given.
    bool commandGiven = false;
    for (const auto &[subcommand, command] : commands) {
        if (subcommand->parsed()) {
            step.command = command;
            commandGiven = true;
        }
    }
    if (!commandGiven) {
        text_ = "no command given: expected list, describe ITEM, get ITEM, set ITEM VALUE, trace, sensors or "
                "hold-mutex MUTEX MILLISECONDS";
        return Outcome::Error;
    }
    // From here on each check runs only while text_ is empty, so the first error is the one
    // reported and a later success cannot wipe it out.
    if (boardOption->count() > 0)
        text_ = mergeGlobal("--board", board, boardKept, boardGiven);
    if (text_.empty() && pluginOption->count() > 0)
        text_ = mergeGlobal("--plugin", plugin, pluginKept, pluginGiven);
    // One --json in any part switches the whole run, since the flags are combined over the parts
    // and never cleared.
    options_.json = options_.json || json;
    options_.child = options_.child || child;
    if (text_.empty())
        text_ = checkNumbers(raw, step);
    if (text_.empty() && watch) {
        // Written as a negated range so that NaN, for which every such comparison is false, is
        // refused too. 0.5 and 86400 pass; 0 and 86401 do not.
        if (!(*watch > 0 && *watch <= maximumWatchSeconds))
            text_ = fmt::format("--watch {} out of range: expected a number of seconds above 0 and up to {}",
                                *watch, maximumWatchSeconds);
        else if (rounds && *rounds == 0)
            text_ = "--rounds 0: expected at least one round";
        // Copied even after a failed check, which has no effect because the step is dropped by the
        // return below.
        step.watchSeconds = watch;
        step.rounds = rounds;
    }
    if (!text_.empty())
        return Outcome::Error;
    // Only a step that passed every check joins the run, in the order typed.
    options_.steps.push_back(std::move(step));
    return Outcome::Run;
}

} // namespace zlhub
