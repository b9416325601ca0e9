#include "tools/zlhub/SensorsCommand.h"

#include "tools/common/Board.h"
#include "tools/common/Console.h"
#include "tools/zlhub/ItemCalls.h"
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

// A round of readings; refused at the first one that was not a success.
StepOutput sensorsRound(const RunContext &context)
{
    std::vector<SensorReading> readings = Sensors::read(context.catalogue);
    StepOutput output{context.report.sensors(readings), std::nullopt};
    for (const SensorReading &r : readings) {
        output.refusal = ItemCalls::refusal(*r.item, r.reading.status, "get");
        if (output.refusal)
            break;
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

} // namespace

CLI::App &SensorsCommand::define(CLI::App &app)
{
    CLI::App &command =
        *app.add_subcommand(name(), "read the hardware monitor's temperatures, fan speeds and "
                                    "voltages, one line each with the range its item gives");
    auto watchOption = command.add_option("--watch", watchSeconds_,
                                          "read again every SECONDS (decimals allowed) until interrupted");
    command.add_option("--rounds", rounds_, "with --watch: stop after N rounds")->needs(watchOption);
    return command;
}

std::string SensorsCommand::check()
{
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

StepOutput SensorsCommand::run(const RunContext &context)
{
    return watchSeconds_ ? watch(context) : sensorsRound(context);
}

// The run's only command: each round is printed as it is read, and an interrupt ends the watch as
// a finished run. The run's own report is empty.
StepOutput SensorsCommand::watch(const RunContext &context)
{
    g_interrupted = 0;
    auto previous = std::signal(SIGINT, onInterrupt);
    StepOutput output{std::string(), std::nullopt};
    for (uint32_t round = 0; !rounds_ || round < *rounds_; ++round) {
        if (round > 0 && !waitRound(*watchSeconds_))
            break;
        StepOutput read = sensorsRound(context);
        Console::print((round > 0 && !context.json ? "\n" : "") + *read.text);
        if (read.refusal) {
            output.refusal = std::move(read.refusal);
            break;
        }
    }
    std::signal(SIGINT, previous);
    return output;
}

} // namespace zlhub
