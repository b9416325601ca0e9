#include "tools/zlhub/HubSession.h"

#include "tools/common/Board.h"
#include "tools/common/BoardLock.h"
#include "tools/common/ToolError.h"
#include "tools/zlhub/EntryLists.h"
#include "tools/zlhub/ItemRange.h"
#include "tools/zlhub/ItemText.h"
#include "tools/zlhub/MutexHold.h"
#include "tools/zlhub/PluginCatalogue.h"
#include "tools/zlhub/PluginLoader.h"
#include "tools/zlhub/SubValues.h"
#include "zl/records.h"

#include "tools/common/Console.h"
#include "tools/zlhub/Sensors.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <utility>

namespace zlhub {

namespace {

// An item answered a call with something other than success: reported with exit code 2.
struct ItemRefused {
    std::string message;
};

bool succeeded(int32_t status)
{
    return status == STATUS_SUCCESS || status == (STATUS_SUCCESS | STATUS_DEFAULT_BIT);
}

// Kind 0x0D items exchange structured data: a get that brings no area of its
// own is lent one.
std::optional<std::vector<uint8_t>> areaFor(const HubItem &item,
                                            const std::optional<std::vector<uint8_t>> &given)
{
    if (given)
        return given;
    if (EntryLists::isEntryItem(item.id()))
        return std::vector<uint8_t>(EntryLists::defaultAreaSize, 0xFF);
    if (ItemKind(item.id()) != SubValues::dataKind)
        return given;
    return std::vector<uint8_t>(SubValues::defaultAreaSize, 0);
}

// Sub-values are meaningful to a structured item only. Any other item would
// take the pairs as a data area it ignores and the value that --sub lets the
// command line leave out (0) as its new setting.
void requireStructured(const HubItem &item)
{
    uint32_t kind = ItemKind(item.id());
    if (kind == SubValues::dataKind)
        return;
    throw ToolError(
        fmt::format("--sub is for structured items (kind 0x{:02X}) only, but item {} is of kind {}",
                    SubValues::dataKind, itemSubject(item), ItemText::kind(item.id())));
}

// The (key, value) pairs of --sub as the item takes them. Unless --raw passes plain numbers as
// they are, the item's own block gives each sub-value's range and unit: the item is read first.
std::vector<uint8_t> subValueArea(const HubItem &item, const Step &step)
{
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    std::optional<std::vector<SubValue>> records;
    for (const SubValueText &sub : step.subValues) {
        if (step.raw) {
            pairs.emplace_back(sub.key, ItemRange::rawValue(sub.value));
            continue;
        }
        if (!records) {
            CallResult read = item.get(areaFor(item, std::nullopt));
            if (!succeeded(read.status))
                throw ItemRefused{fmt::format("item {} answered {} to the get that gives its sub-values' "
                                              "ranges; nothing was set",
                                              itemSubject(item), ItemText::status(read.status))};
            records = SubValues::decode(read.data);
            if (!records)
                throw ToolError(
                    fmt::format("item {} answered its get with no block of sub-values, so the "
                                "ranges of --sub are unknown (--raw passes plain numbers as they are)",
                                itemSubject(item)));
        }
        const SubValue *record = nullptr;
        std::string keys;
        for (const SubValue &candidate : *records) {
            if (candidate.key == sub.key)
                record = &candidate;
            keys += (keys.empty() ? "" : ", ") + SubValues::keyName(candidate.key);
        }
        if (record == nullptr)
            throw ToolError(fmt::format("item {} has no sub-value {}: its keys are {}", itemSubject(item),
                                        SubValues::keyName(sub.key), keys));
        pairs.emplace_back(sub.key, ItemRange::of(item, *record).resolve(sub.value, false));
    }
    return SubValues::encodePairs(pairs);
}

// A step with its item found and, for a set, the value and data area the item takes.
struct PlannedStep {
    const Step *step;
    const HubItem *item = nullptr;
    uint32_t value = 0;
    std::optional<std::vector<uint8_t>> dataArea;
};

PlannedStep plan(const Step &step, const PluginCatalogue &catalogue)
{
    PlannedStep planned{&step};
    if (step.command == Command::List || step.command == Command::Trace || step.command == Command::Sensors ||
        step.command == Command::HoldMutex)
        return planned;
    planned.item = &catalogue.find(step.item);
    planned.dataArea = step.dataArea;
    if (step.command != Command::Set)
        return planned;
    if (!step.subValues.empty()) {
        requireStructured(*planned.item);
        planned.dataArea = subValueArea(*planned.item, step);
    }
    if (step.entries) {
        // Any other item would take the list as a data area it ignores and 0 as its new value.
        if (!EntryLists::isEntryItem(planned.item->id()))
            throw ToolError(fmt::format("--entries is for the fan source items (SIO Fan Source, VEXFAN Multi "
                                        "Source Switch) only, not item {}",
                                        itemSubject(*planned.item)));
        planned.dataArea = EntryLists::encode(*step.entries);
    }
    if (!step.value.empty())
        planned.value = ItemRange::of(*planned.item).resolve(step.value, step.raw);
    return planned;
}

struct StepOutput {
    std::string text;
    std::optional<int32_t> status; // get, set and sensors: what the item answered
    const HubItem *item = nullptr; // the item that answered it
};

// A round of readings; its status is the first one that was not a success.
StepOutput sensorsRound(const PluginCatalogue &catalogue, const Report &report)
{
    std::vector<SensorReading> readings = Sensors::read(catalogue);
    StepOutput output{report.sensors(readings), STATUS_SUCCESS};
    for (const SensorReading &r : readings) {
        if (!succeeded(r.reading.status)) {
            output.status = r.reading.status;
            output.item = r.item;
            break;
        }
    }
    return output;
}

// Set by an interrupt (Ctrl-C) while sensors --watch runs: the watch ends after the round.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int)
{
    g_interrupted = 1;
}

// Waits `seconds` of the host's time in short slices, so that an interrupt ends the wait soon, then
// advances the board's clock by the time waited. False when interrupted.
bool waitRound(double seconds)
{
    using namespace std::chrono;
    const auto total = duration_cast<milliseconds>(duration<double>(seconds));
    const auto slice = milliseconds(50);
    auto waited = milliseconds(0);
    while (waited < total && !g_interrupted) {
        auto next = std::min(slice, total - waited);
        std::this_thread::sleep_for(next);
        waited += next;
    }
    Board::sleep(static_cast<uint32_t>(waited.count()));
    return !g_interrupted;
}

StepOutput runStep(const PlannedStep &planned, const PluginCatalogue &catalogue, const Report &report,
                   HubSession::TraceSource traceSource)
{
    switch (planned.step->command) {
    case Command::List: {
        std::vector<ListRow> rows;
        for (const HubItem &item : catalogue.items())
            rows.push_back({&item, item.get(areaFor(item, std::nullopt))});
        return {report.list(rows)};
    }
    case Command::Describe:
        return {report.describe(*planned.item)};
    case Command::Get: {
        CallResult result =
            planned.item->get(areaFor(*planned.item, planned.dataArea), planned.step->getValue);
        return {report.call(*planned.item, result), result.status};
    }
    case Command::Set: {
        CallResult result = planned.item->set(planned.value, planned.step->operation, planned.dataArea);
        return {report.call(*planned.item, result), result.status};
    }
    case Command::Trace:
        return {traceSource == HubSession::TraceSource::Board ? report.traces(Board::traces())
                                                              : std::string()};
    case Command::Sensors:
        return sensorsRound(catalogue, report);
    case Command::HoldMutex:
        break; // run by HubSession::run, which reports it when the run ends
    }
    return {};
}

const char *commandWord(Command command)
{
    return command == Command::Set ? "set" : "get";
}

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

Tool::Outcome HubSession::run(const Options &options, const Report &report, TraceSource traceSource)
{
    // Held from before the board is loaded until after it is saved (or the run ended without a save).
    std::unique_ptr<BoardLock::Hold> boardLock =
        options.boardPath ? BoardLock::take(*options.boardPath, "zlhub") : nullptr;
    Board::boot(options.boardPath);
    PluginLoader::load(options.pluginPath ? *options.pluginPath : PluginLoader::defaultPath());
    PluginCatalogue catalogue = PluginCatalogue::collect();

    // Every step is checked, and every value turned into what its item takes, before the first runs.
    std::vector<PlannedStep> planned;
    try {
        for (const Step &step : options.steps)
            planned.push_back(plan(step, catalogue));
    } catch (const ItemRefused &refusal) {
        return Tool::Outcome::refused("", refusal.message);
    }

    // A watch is the run's only command (CommandLine): each round is printed as it is read, and an
    // interrupt ends it as a finished run.
    if (planned.size() == 1 && planned.front().step->watchSeconds) {
        const Step &step = *planned.front().step;
        g_interrupted = 0;
        auto previous = std::signal(SIGINT, onInterrupt);
        for (uint32_t round = 0; !step.rounds || round < *step.rounds; ++round) {
            if (round > 0 && !waitRound(*step.watchSeconds))
                break;
            StepOutput output = sensorsRound(catalogue, report);
            Console::print((round > 0 && !options.json ? "\n" : "") + output.text);
            if (!succeeded(*output.status)) {
                std::signal(SIGINT, previous);
                return Tool::Outcome::refused(
                    "", fmt::format("item {} answered {} to get; the board was not saved",
                                    itemSubject(*output.item), ItemText::status(*output.status)));
            }
        }
        std::signal(SIGINT, previous);
        return savedOutcome(std::string());
    }

    std::vector<std::string> outputs;
    // The holds that hold-mutex started: the output each fills once the run ended.
    struct Hold {
        size_t output;
        const Step *step;
        std::unique_ptr<MutexHold::RunHold> hold;
    };
    std::vector<Hold> holds;
    auto printed = [&] {
        // Each hold is reported with how long the commands after it ran, then runs out.
        std::vector<uint32_t> later;
        for (const Hold &hold : holds)
            later.push_back(hold.hold->elapsedMs());
        for (size_t i = 0; i < holds.size(); ++i) {
            holds[i].hold->finish();
            outputs[holds[i].output] =
                report.mutexHold(holds[i].step->mutexName, holds[i].step->holdMs, later[i]);
        }
        holds.clear();
        return outputs.size() == 1 ? outputs.front() : report.sequence(outputs);
    };
    for (const PlannedStep &step : planned) {
        if (step.step->command == Command::HoldMutex) {
            std::string refusal;
            std::unique_ptr<MutexHold::RunHold> hold =
                MutexHold::startRunHold(step.step->mutexName, step.step->holdMs, refusal);
            if (hold == nullptr)
                return Tool::Outcome::refused(printed(), refusal + "; the board was not saved");
            holds.push_back({outputs.size(), step.step, std::move(hold)});
            outputs.emplace_back();
            continue;
        }
        StepOutput output = runStep(step, catalogue, report, traceSource);
        outputs.push_back(std::move(output.text));
        // A refusal ends the run: no later step builds on it, and the board keeps nothing of it.
        if (output.status && !succeeded(*output.status))
            return Tool::Outcome::refused(
                printed(), fmt::format("item {} answered {} to {}; the board was not saved",
                                       itemSubject(output.item != nullptr ? *output.item : *step.item),
                                       ItemText::status(*output.status), commandWord(step.step->command)));
    }
    return savedOutcome(printed());
}

} // namespace zlhub
