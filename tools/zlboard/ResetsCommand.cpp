/*
 * Reports the board's reset count and the state of the watchdog in its Super I/O chip, as JSON or
 * as two lines of text. The chip may be absent, so both forms test the looked-up pointer before
 * asking it for the watchdog.
 */
#include "tools/zlboard/ResetsCommand.h"

#include "tools/zlboard/BoardProfile.h"
#include "tools/zlboard/VariableText.h"

#include "sim/core/Board.h"
#include "sim/devices/SuperIo.h"

#include <fmt/format.h>

namespace zlboard {

CLI::App &ResetsCommand::define(CLI::App &app)
{
    return *app.add_subcommand(name(),
                               "show how many times the board was reset and the Super I/O's watchdog");
}

Outcome ResetsCommand::run(const Invocation &invocation)
{
    using VariableText::Json;
    BoardProfile board(invocation.boardPath);
    uint64_t resets = board.board().resetCount();
    const sim::SuperIo *chip = board.board().find<sim::SuperIo>(sim::SuperIo::kComponentName);

    if (invocation.json) {
        Json report{{"resets", resets}};
        // Without the chip the "watchdog" key is left out altogether, not set to null, so a reader
        // of the JSON must test for it.
        if (chip != nullptr) {
            sim::SuperIo::WatchdogState dog = chip->watchdog();
            report["watchdog"] = Json{{"running", dog.running},
                                      {"count", dog.count},
                                      {"unitMicroseconds", dog.unitMicroseconds},
                                      {"elapsedMicroseconds", dog.elapsedMicroseconds}};
        }
        return VariableText::document(report);
    }

    std::string text = VariableText::line("resets", fmt::format("{}", resets));
    if (chip == nullptr)
        return text + VariableText::line("watchdog", "none: the board has no Super I/O chip");
    sim::SuperIo::WatchdogState dog = chip->watchdog();
    // Two units are told apart: a value other than the one-second constant is worded as a minute.
    const char *unit = dog.unitMicroseconds == sim::SuperIo::kSecondMicroseconds ? "second" : "minute";
    // The time gone belongs to a unit being counted down, so the text gives it only for a running
    // watchdog; the JSON reports it in both states.
    if (!dog.running)
        return text + VariableText::line("watchdog", fmt::format("stopped, count {} ({}s)", dog.count, unit));
    return text + VariableText::line("watchdog", fmt::format("running, count {} ({}s), {} µs of this {} gone",
                                                             dog.count, unit, dog.elapsedMicroseconds, unit));
}

} // namespace zlboard
