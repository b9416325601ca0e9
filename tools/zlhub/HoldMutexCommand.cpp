#include "tools/zlhub/HoldMutexCommand.h"

#include "tools/zlhub/ValueParser.h"

#include <fmt/format.h>

namespace zlhub {

CLI::App &HoldMutexCommand::define(CLI::App &app)
{
    CLI::App &command = *app.add_subcommand(name(), "hold a hardware tools' bus mutex as another tool "
                                                    "would, so that the plug-in waits for it");
    command.footer(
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
    command
        .add_option("MUTEX", mutexText_,
                    "isa (Global\\Access_ISABUS.HTP.Method: Super I/O and hardware monitor) or smbus "
                    "(Global\\Access_SMBUS.HTP.Method)")
        ->required();
    command.add_option("MILLISECONDS", msText_, "how long to hold it, from 0 to 86400000")->required();
    return command;
}

std::string HoldMutexCommand::check()
{
    std::optional<std::string> name = MutexHold::nameOf(mutexText_);
    if (!name)
        return fmt::format("unknown mutex \"{}\": expected isa (Global\\Access_ISABUS.HTP.Method) or smbus "
                           "(Global\\Access_SMBUS.HTP.Method)",
                           mutexText_);
    auto ms = ValueParser::parseUnsigned(msText_, MutexHold::maximumMs);
    if (!ms)
        return fmt::format("malformed time \"{}\": expected a whole number of milliseconds from 0 to {}",
                           msText_, MutexHold::maximumMs);
    mutexName_ = *name;
    ms_ = *ms;
    return {};
}

// The mutex is held when this returns; the commands after it wait for it. Its text is written when
// the run ended.
StepOutput HoldMutexCommand::run(const RunContext &)
{
    std::string refusal;
    hold_ = MutexHold::startRunHold(mutexName_, ms_, refusal);
    if (hold_ == nullptr)
        return {std::nullopt, std::move(refusal)};
    return {std::string(), std::nullopt};
}

void HoldMutexCommand::runEnded()
{
    laterMs_ = hold_->elapsedMs();
}

// Lets the hold run out first.
std::optional<std::string> HoldMutexCommand::finalText(const Report &report)
{
    hold_->finish();
    return report.mutexHold(mutexName_, ms_, laterMs_);
}

#if defined(_WIN32)
std::optional<Tool::Outcome> HoldMutexCommand::runWithoutBoard()
{
    return MutexHold::holdSystemMutex(mutexName_, ms_);
}
#endif

} // namespace zlhub
