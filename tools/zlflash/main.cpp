// zlflash: the flashing tool's stand-in. It loads the BIOS update library (zlflash32 or zlflash64)
// over the simulated board as the flashing tool does, shows its exported data, validates and
// applies capsules in the library's calling order, and reads the installed image back.
//
// Exit codes: 0 success; 1 the tool could not do what was asked (one line on stderr, nothing on
// stdout); 2 the library refused a call (the report on stdout, one line on stderr); 3 verify found
// the flash different from the file (the report on stdout, one line on stderr); 4 the calls were
// made but the board could not be saved after them (the report on stdout, then the save's failure
// on stderr).
#include "tools/common/BoardLock.h"
#include "tools/common/Command.h"
#include "tools/common/Console.h"
#include "tools/common/Files.h"
#include "tools/common/ToolError.h"
#include "tools/zlflash/CommandTable.h"
#include "tools/zlflash/Flags.h"
#include "tools/zlflash/Replay.h"
#include "tools/zlflash/Session.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A flashing tool of the direct family: the library writes the flash for it.
constexpr const char *kDefaultCaller = "0x2E00";

std::string flagList()
{
    std::string text;
    for (const zlflash::Flags::Name &flag : zlflash::Flags::names())
        text += fmt::format("\n  {:<20} 0x{:08X}  {}", flag.alias, flag.value, flag.effect);
    return text;
}

// The installed driver library's board is no profile, and --allow-writes belongs to it alone.
void checkSystem(const zlflash::Invocation &given, bool boardGiven)
{
    if (given.system && boardGiven)
        throw ToolError(
            "--board and --system both given: --board names a simulated board's profile, --system "
            "uses the installed driver library's board; give one of them");
    if (!given.system && given.allowWrites)
        throw ToolError("--allow-writes is for the board of the installed driver library (--system); the "
                        "simulated board takes every command without it");
}

// A recording at the board's own files (the profile, its flash image, its lock) and the board's save
// would replace each other.
void checkRecordingPlace(const zlflash::Invocation &given)
{
    if (!given.recordPath || !given.boardPath)
        return;
    if (std::string what = Files::boardFileNamed(*given.recordPath, *given.boardPath); !what.empty())
        throw ToolError(fmt::format("--record {} is {} (--board {}): name another file for the recording",
                                    *given.recordPath, what, *given.boardPath));
}

} // namespace

int main(int argc, char **argv)
{
#if defined(_WIN32)
    // A library that cannot be loaded is reported on stderr, not in a dialog box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
#endif
    CLI::App app{"Loads the BIOS update library over the simulated board as the flashing tool does.",
                 "zlflash"};
    zlflash::Invocation invocation;
    std::string board;
    std::string caller = kDefaultCaller;
    std::vector<std::string> flags;
    auto boardOption = app.add_option("--board", board,
                                      "board profile file (default: the simulator's built-in board, whose "
                                      "changes are not kept)");
    app.add_option(
        "--library", invocation.library,
        "32 or 64: zlflash32 or zlflash64 beside the tool (default: the one of the tool's own width; "
        "only that one can be loaded), or a library file");
    app.add_option(
        "--caller", caller,
        fmt::format("the caller identifier set in ZLFX_caller_id before the calls (decimal or 0x hex; "
                    "default {}, a direct-flash caller)",
                    kDefaultCaller));
    app.add_option("--flags", flags,
                   "the flags word: numbers and flag names joined by , | or +; repeated --flags add up; "
                   "names (or FLAG_...):" +
                       flagList())
        ->allow_extra_args(false);
    app.add_flag(
        "--system", invocation.system,
        "run on the board of the driver library installed beside the tool (ZLIO.dll: a real board's, "
        "or the recording proxy; on Linux the simulator's, on the board ZLSIM_BOARD names) instead of the "
        "simulated board; nothing is saved");
    app.add_flag("--allow-writes", invocation.allowWrites,
                 "with --system: let update write the flash (info, check, verify and backup need no flag)");
    std::string record;
    auto recordOption = app.add_option("--record", record,
                                       "write the run's driver calls to this file, as a recording "
                                       "(docs/recording-format.md)");
    std::string replay;
    auto replayOption =
        app.add_option("--replay", replay,
                       "compare the run's driver calls with this recording's (exit code 3 when they differ)")
            ->excludes(recordOption);
    app.add_flag("--json", invocation.json, "print JSON instead of text");
    app.add_flag("--verbose,-V", invocation.verbose,
                 "list every flash request of the run, one block a line, as flashrom -V does");
    // The tool's options may stand before or after the command.
    app.fallthrough();
    // File arguments are often Unix paths under Wine: "/tmp/x.cap" is a file, not an option.
    app.allow_windows_style_options(false);
    app.require_subcommand(0, 1);

    std::unique_ptr<BoardLock::Hold> boardLock;
    const int exitCode = Tool::runCommandLine(app, zlflash::CommandTable::commands(), argc, argv, "zlflash",
                                              invocation, [&](zlflash::Invocation &given) {
                                                  checkSystem(given, boardOption->count() > 0);
                                                  if (boardOption->count() > 0) {
                                                      given.boardPath = board;
                                                      // Held until the board is saved and the report printed.
                                                      boardLock = BoardLock::take(board, "zlflash");
                                                  }
                                                  given.callerId =
                                                      zlflash::Flags::parseNumber(caller, "caller");
                                                  given.flags = zlflash::Flags::parseWord(flags);
                                                  if (recordOption->count() > 0)
                                                      given.recordPath = record;
                                                  checkRecordingPlace(given);
                                                  if (replayOption->count() > 0)
                                                      zlflash::Replay::expect(replay);
                                              });
    // Exit code 1: a mistake stopped the command, and the recording's path stays as it was.
    try {
        zlflash::Session::endRecording(exitCode != 1);
        if (zlflash::Replay::expected() && exitCode != 1) {
            const zlflash::Replay::Verdict verdict = zlflash::Replay::judge(exitCode);
            zlflash::Replay::discard();
            Console::print(verdict.text);
            if (verdict.exitCode == zlflash::Replay::kExitDiffers)
                std::fprintf(stderr, "zlflash: the run's driver calls differ from the recording\n");
            return verdict.exitCode;
        }
    } catch (const ToolError &error) {
        zlflash::Replay::discard();
        return Console::fail("zlflash", error.what());
    }
    zlflash::Replay::discard();
    return exitCode;
}
