#include "tools/zlhub/HubSession.h"

#include "tools/common/Board.h"
#include "tools/common/BoardLock.h"
#include "tools/common/ToolError.h"
#include "tools/zlhub/HostRecording.h"
#include "tools/zlhub/ItemCalls.h"
#include "tools/zlhub/PluginCatalogue.h"
#include "tools/zlhub/PluginLoader.h"

#include <fmt/format.h>

#include <memory>
#include <utility>

namespace zlhub {

namespace {

// Saves the board after a run whose commands all succeeded and gives the run's outcome. A save
// that fails then (the disk filled up, say) still leaves the report of what the commands did on
// stdout, and says after it that the board's files are as they were before the run.
Tool::Outcome savedOutcome(std::string printed)
{
    Tool::Outcome outcome(std::move(printed));
    try {
        Board::save();
    } catch (const ToolError &error) {
        outcome.exitCode = HubSession::kExitNotSaved;
        outcome.saveFailure = fmt::format("the board was not saved after the commands, so its profile is "
                                          "as it was before the run, not as the commands left the board: {}",
                                          error.what());
    }
    return outcome;
}

} // namespace

Tool::Outcome HubSession::run(Options &options, const Report &report, TraceSource traceSource)
{
    if (options.steps.size() == 1) {
        if (std::optional<Tool::Outcome> outcome = options.steps.front()->runSession(options))
            return std::move(*outcome);
    }
    // Held from before the board is loaded until after it is saved (or the run ended without a save).
    std::unique_ptr<BoardLock::Hold> boardLock =
        options.boardPath ? BoardLock::take(*options.boardPath, "zlhub") : nullptr;
    Board::boot(options.boardPath);
    // Every run that succeeds saves the board: a read-only profile is refused before anything runs,
    // as zlflash refuses it before its calls, rather than after the commands, which a set would
    // have carried out by then.
    Board::checkSave();
    // Recorded from before the plug-in loads, so that its registrations are among the calls; kept
    // once the commands ran (refused or not), and dropped when a mistake stopped the run first.
    std::unique_ptr<HostRecording> recording =
        options.recordPath ? HostRecording::start(*options.recordPath) : nullptr;
    PluginLoader::load(options.pluginPath ? *options.pluginPath : PluginLoader::defaultPath());
    PluginCatalogue catalogue = PluginCatalogue::collect();

    // Every command is checked, and every value turned into what its item takes, before the first runs.
    try {
        for (const std::unique_ptr<Command> &step : options.steps)
            step->plan(catalogue);
    } catch (const ItemRefused &refusal) {
        return Tool::Outcome::refused("", refusal.message);
    }

    // The commands that ran with a text, with the place of that text among the outputs.
    std::vector<std::pair<Command *, size_t>> ran;
    std::vector<std::string> outputs;
    auto printed = [&] {
        for (const auto &[step, output] : ran)
            step->runEnded();
        for (const auto &[step, output] : ran) {
            if (std::optional<std::string> text = step->finalText(report))
                outputs[output] = std::move(*text);
        }
        ran.clear();
        return outputs.size() == 1 ? outputs.front() : report.sequence(outputs);
    };
    const RunContext context{catalogue, report, traceSource, options.json};
    int exitCode = 0;
    for (const std::unique_ptr<Command> &step : options.steps) {
        StepOutput output = step->run(context);
        exitCode = exitCode != 0 ? exitCode : output.exitCode;
        if (output.text) {
            ran.emplace_back(step.get(), outputs.size());
            outputs.push_back(std::move(*output.text));
        }
        // A refusal ends the run: no later command builds on it, and the board keeps nothing of it.
        if (output.refusal) {
            if (recording)
                recording->keep();
            return Tool::Outcome::refused(printed(), *output.refusal + "; the board was not saved");
        }
    }
    if (recording)
        recording->keep();
    Tool::Outcome outcome = savedOutcome(printed());
    if (outcome.exitCode == 0)
        outcome.exitCode = exitCode;
    return outcome;
}

} // namespace zlhub
