#include "tools/zlhub/SensorsCommand.h"

#include "tools/common/Board.h"
#include "tools/common/Console.h"
#include "tools/common/JsonStyle.h"
#include "tools/zlhub/ItemCalls.h"
#include "tools/zlhub/SensorReport.h"
#include "tools/zlhub/Sensors.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

namespace zlhub {

namespace {

// A day between two rounds of sensors --watch is more than anyone waits for.
constexpr double maximumWatchSeconds = 86400;

// The first item of a round that was not read successfully, as the run's refusal.
std::optional<std::string> refusalOf(const std::vector<SensorReading> &readings)
{
    for (const SensorReading &r : readings) {
        if (std::optional<std::string> refusal = ItemCalls::refusal(*r.item, r.reading.status, "get"))
            return refusal;
    }
    return std::nullopt;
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

} // namespace

CLI::App &SensorsCommand::define(CLI::App &app)
{
    CLI::App &command =
        *app.add_subcommand(name(), "read the hardware monitor's temperatures, fan speeds and "
                                    "voltages, one line each with its thresholds and range");
    auto watchOption = command.add_option("--watch", watchSeconds_,
                                          "read again every SECONDS (decimals allowed) until interrupted");
    command.add_option("--rounds", rounds_, "with --watch: stop after N rounds")->needs(watchOption);
    auto logOption = command.add_option("--log", logPath_,
                                        "append every round to FILE as CSV (.csv) or JSON Lines (.jsonl)");
    command.add_option("--log-format", logFormatName_, "the log's format whatever FILE's extension")
        ->check(CLI::IsMember({"csv", "jsonl"}))
        ->needs(logOption);
    return command;
}

std::string SensorsCommand::check()
{
    if (logPath_) {
        if (std::string mistake = SensorLog::check(*logPath_, logFormatName_, logFormat_); !mistake.empty())
            return mistake;
    }
    if (!watchSeconds_)
        return {};
    if (!(*watchSeconds_ > 0 && *watchSeconds_ <= maximumWatchSeconds))
        return fmt::format("--watch {} out of range: expected a number of seconds above 0 and up to {}",
                           *watchSeconds_, maximumWatchSeconds);
    if (rounds_ && *rounds_ == 0)
        return "--rounds 0: expected at least one round";
    return {};
}

const char *SensorsCommand::mustRunAlone() const
{
    return watchSeconds_ ? "sensors --watch runs until interrupted" : nullptr;
}

// The log is opened (made when missing) once the board is up, before any round is read.
void SensorsCommand::plan(const PluginCatalogue &)
{
    if (logPath_)
        log_ = std::make_unique<SensorLog>(*logPath_, logFormat_);
}

StepOutput SensorsCommand::run(const RunContext &context)
{
    if (watchSeconds_)
        return watch(context);
    std::vector<SensorReading> readings = Sensors::read(context.catalogue);
    if (log_)
        log_->append(SensorReport::now(1), readings);
    return {context.report.sensors(readings), refusalOf(readings)};
}

// The run's only command: each round is printed (and logged) whole as it is read, and an interrupt
// ends the watch after the round it came in, as a finished run (the board saved) whose exit code
// tells of the interrupt. The run's own report is empty.
StepOutput SensorsCommand::watch(const RunContext &context)
{
    g_interrupted = 0;
    auto previous = std::signal(SIGINT, onInterrupt);
    StepOutput output{std::string(), std::nullopt};
    std::vector<SensorExtremes> extremes;
    for (uint32_t round = 0; !rounds_ || round < *rounds_; ++round) {
        if (round > 0 && !waitRound(*watchSeconds_))
            break;
        std::vector<SensorReading> readings = Sensors::read(context.catalogue);
        SensorReport::Stamp stamp = SensorReport::now(round + 1);
        extremes.resize(readings.size());
        for (size_t i = 0; i < readings.size(); ++i)
            extremes[i].add(readings[i]);
        if (log_)
            log_->append(stamp, readings);
        Console::print(context.json ? JsonStyle::document(SensorReport::round(stamp, readings, &extremes))
                                    : (round > 0 ? "\n" : "") + SensorReport::stampText(stamp) +
                                          SensorReport::text(readings, &extremes));
        if ((output.refusal = refusalOf(readings)))
            break;
    }
    if (g_interrupted) {
        // Another Ctrl-C while the board is saved is taken as this one: the handler stays.
        output.exitCode = kExitInterrupted;
    } else {
        std::signal(SIGINT, previous);
    }
    return output;
}

} // namespace zlhub
