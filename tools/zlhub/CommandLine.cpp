#include "tools/zlhub/CommandLine.h"

#include "tools/zlhub/ValueParser.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

namespace {

// Larger areas than this are a typing error rather than anything an item exchanges.
constexpr uint32_t maximumDataSize = 0x100000;

struct RawArguments {
    std::string value;
    std::string operation = "3";
    std::string dataHex;
    std::string dataSize;
};

void addDataOptions(CLI::App &command, RawArguments &raw)
{
    auto hex = command.add_option("--data", raw.dataHex, "initial bytes of the data area, as hex pairs");
    auto size = command.add_option("--data-size", raw.dataSize, "size of a zeroed data area in bytes");
    hex->excludes(size);
}

// Checks the numbers of the raw arguments into the options; returns the error, if any.
std::string checkNumbers(const RawArguments &raw, Options &options)
{
    if (options.command == Command::Set) {
        auto value = ValueParser::parseValue(raw.value);
        if (!value)
            return fmt::format("malformed value \"{}\": expected a decimal number (may be negative) or "
                               "0x-prefixed hex that fits 32 bits",
                               raw.value);
        options.value = *value;
        auto operation = ValueParser::parseUnsigned(raw.operation, UINT32_MAX);
        if (!operation)
            return fmt::format("malformed operation \"{}\": expected an unsigned 32-bit number",
                               raw.operation);
        options.operation = *operation;
    }
    if (!raw.dataHex.empty()) {
        options.dataArea = ValueParser::parseHexBytes(raw.dataHex);
        if (!options.dataArea)
            return fmt::format("malformed data \"{}\": expected hex byte pairs, optionally separated by "
                               "spaces or colons",
                               raw.dataHex);
        if (options.dataArea->size() > maximumDataSize)
            return fmt::format("data too long: got {} bytes but expected at most {}",
                               options.dataArea->size(), maximumDataSize);
    } else if (!raw.dataSize.empty()) {
        auto size = ValueParser::parseUnsigned(raw.dataSize, maximumDataSize);
        if (!size)
            return fmt::format("malformed data size \"{}\": expected a number of bytes from 0 to {}",
                               raw.dataSize, maximumDataSize);
        options.dataArea = std::vector<uint8_t>(*size, 0);
    }
    return {};
}

} // namespace

CommandLine::Outcome CommandLine::parse(int argc, char **argv)
{
    CLI::App app{"Loads the zlbios32 plug-in over the simulated board and drives its items.", "zlhub"};
    RawArguments raw;
    std::string board;
    std::string plugin;
    auto boardOption =
        app.add_option("--board", board, "board profile file (default: the simulator's built-in board)");
    auto pluginOption =
        app.add_option("--plugin", plugin, "the plug-in to load (default: the one beside zlhub)");
    app.add_flag("--json", options_.json, "print JSON instead of text");
    app.add_flag(childMarker, options_.child)->group("");
    app.fallthrough();
    // At most one command; a missing one is reported below with the list of commands.
    app.require_subcommand(0, 1);

    auto list = app.add_subcommand("list", "list the registered items with their current values");
    auto describe = app.add_subcommand("describe", "print an item's descriptor");
    describe->add_option("ITEM", options_.item, "id (0x hex or decimal) or exact name")->required();
    auto get = app.add_subcommand("get", "read an item");
    get->add_option("ITEM", options_.item, "id (0x hex or decimal) or exact name")->required();
    addDataOptions(*get, raw);
    auto set = app.add_subcommand("set", "write an item");
    set->add_option("ITEM", options_.item, "id (0x hex or decimal) or exact name")->required();
    set->add_option("VALUE", raw.value, "decimal (may be negative) or 0x hex")->required();
    set->add_option("--operation", raw.operation, "bit 0: store as persistent setting, bit 1: apply now")
        ->capture_default_str();
    addDataOptions(*set, raw);
    auto trace = app.add_subcommand("trace", "print the traces the plug-in wrote");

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
        {list, Command::List}, {describe, Command::Describe}, {get, Command::Get},
        {set, Command::Set},   {trace, Command::Trace},
    };
    bool commandGiven = false;
    for (const auto &[subcommand, command] : commands) {
        if (subcommand->parsed()) {
            options_.command = command;
            commandGiven = true;
        }
    }
    if (!commandGiven) {
        text_ = "no command given: expected list, describe ITEM, get ITEM, set ITEM VALUE or trace";
        return Outcome::Error;
    }
    if (boardOption->count() > 0)
        options_.boardPath = board;
    if (pluginOption->count() > 0)
        options_.pluginPath = plugin;

    text_ = checkNumbers(raw, options_);
    return text_.empty() ? Outcome::Run : Outcome::Error;
}
