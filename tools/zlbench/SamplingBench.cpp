/*
 * Has a plug-in's sampling round read the simulated board twice and turns the access log of the
 * second round into priced figures. run() drives this: callsOf translates the log's records into
 * the kinds SamplingCost knows, and figuresOf adds them up. text() and json() present the same
 * Measurement; both take the interval from the options, because the held share is worked out only
 * when printing. The log and the clock are the board's own, so the order of steps in run() decides
 * what is counted.
 */
#include "tools/zlbench/SamplingBench.h"

#include "sim/core/AccessLog.h"
#include "sim/devices/SmbusHost.h"
#include "sim/standins/BoardInstance.h"
#include "tools/common/JsonStyle.h"
#include "tools/zlhub/PluginCatalogue.h"
#include "tools/zlhub/PluginLoader.h"
#include "tools/zlhub/serve/SamplingRound.h"

#include <fmt/format.h>

#include <map>

namespace zlbench {

namespace SamplingBench {

namespace {

using SamplingCost::Call;
using SamplingCost::Kind;

// Both ends belong to the range: port 0xCFC is priced as PCI configuration, port 0xD00 is not.
constexpr uint16_t kPciConfigFirst = 0xCF8;
constexpr uint16_t kPciConfigLast = 0xCFF;

// The calls of the access log, each of the kind it is priced as.
std::vector<Call> callsOf(const sim::AccessLog &log, const sim::SmbusHost *smbus)
{
    std::vector<Call> calls;
    // A name seen for the first time starts at 0, so the log has to begin with the mutexes free: a
    // hold of 2 carried over and released to 1 would be read as a take.
    std::map<std::string, uint64_t> owned; // each mutex's recursion count
    for (const sim::AccessRecord &record : log.records()) {
        Kind kind = Kind::Other;
        switch (record.kind) {
        case sim::AccessKind::PortRead:
        case sim::AccessKind::PortWrite: {
            const uint64_t port = record.address;
            // The chipset's ranges are tested before the plain ports, since what matches neither
            // is priced as an LPC cycle. Without an SMBus host its test is skipped and those ports
            // count as plain ones.
            if (port >= kPciConfigFirst && port <= kPciConfigLast)
                kind = Kind::PciConfig;
            else if (smbus && port >= smbus->ioBase() &&
                     port < uint64_t(smbus->ioBase()) + sim::SmbusHost::kIoLength)
                kind = Kind::Smbus;
            else
                kind = record.kind == sim::AccessKind::PortRead ? Kind::PortRead : Kind::PortWrite;
            break;
        }
        case sim::AccessKind::MsrRead:
        case sim::AccessKind::MsrWrite:
            kind = Kind::Msr;
            break;
        case sim::AccessKind::Smi:
            kind = Kind::Smi;
            break;
        case sim::AccessKind::Map:
        case sim::AccessKind::Unmap:
            kind = Kind::Mapping;
            break;
        case sim::AccessKind::Mutex: {
            // The count after the change: up is a take, down a release; a wait that timed out
            // changed nothing.
            // The note is the mutex's name and what happened ("... owned", "... released").
            if (!record.ok)
                continue;
            // Cutting at the last space drops only the closing word, so a mutex name that itself
            // contains spaces stays whole.
            const std::string name = record.note.substr(0, record.note.rfind(' '));
            uint64_t &count = owned[name];
            // Compared before the stored count is replaced: values 1, 2, 1, 0 give taken, taken,
            // released, released. Nested takes are passed on as they are; figuresOf folds them
            // into one hold.
            kind = record.value > count ? Kind::MutexTaken : Kind::MutexReleased;
            count = record.value;
            calls.push_back({kind, name, record.time});
            continue;
        }
        // Whatever has no case above stays Kind::Other, which is counted but priced at 0.
        default:
            break;
        }
        calls.push_back({kind, std::string(), record.time});
    }
    return calls;
}

} // namespace

Measurement run(const Options &options)
{
    sim::bootDefault();
    zlhub::PluginLoader::load(options.pluginPath.empty() ? zlhub::PluginLoader::defaultPath()
                                                         : options.pluginPath);
    // Collected after the plug-in is loaded, and declared before the round built on it, so that it
    // is destroyed after the round.
    zlhub::PluginCatalogue catalogue = zlhub::PluginCatalogue::collect();
    zlhub::SamplingRound round(catalogue);
    sim::Board &board = sim::board();
    round.take(0);
    board.clock().sleep(1000);
    // Cleared after the first round and the wait, so that the log holds the second round alone;
    // cleared any earlier, it could also carry records of those steps into the figures.
    board.accessLog().clear();
    round.take(1);
    Measurement measured;
    measured.channels = round.channels().size();
    measured.figures = SamplingCost::figuresOf(
        callsOf(board.accessLog(), board.find<sim::SmbusHost>(sim::SmbusHost::kComponentName)));
    return measured;
}

std::string text(const Measurement &m, const Options &options)
{
    const SamplingCost::Figures &f = m.figures;
    // The placeholders are filled by position: a figure added to the text needs its argument at
    // the same place in the list below.
    return fmt::format(
        "One sampling round of the default board ({} readings):\n"
        "  driver calls     port reads {}, port writes {}, PCI configuration {}, SMBus {}, MSR {}, SMI {}, "
        "mappings {}, other {}\n"
        "  bus time         {:.1f} µs, priced\n"
        "  ISA-bus mutex    taken {} times, {} calls made holding it ({} µs on the board's clock)\n"
        "  mutex held       {:.1f} µs per round = {:.3f} % of a {} s interval\n"
        "  priced at        LPC port {} µs, PCI configuration {} µs, SMBus register {} µs, MSR {} µs, "
        "SMI {} µs, mapping {} µs\n",
        m.channels, f.portReads, f.portWrites, f.pciConfig, f.smbus, f.msr, f.smi, f.mappings, f.other,
        f.busMicroseconds, f.mutexTakes, f.callsUnderMutex, f.boardHeldMicroseconds, f.mutexHeldMicroseconds,
        f.heldPercentOf(options.intervalSeconds), options.intervalSeconds, SamplingCost::kLpcPortMicroseconds,
        SamplingCost::kPciConfigMicroseconds, SamplingCost::kSmbusPortMicroseconds,
        SamplingCost::kMsrMicroseconds, SamplingCost::kSmiMicroseconds, SamplingCost::kMappingMicroseconds);
}

std::string json(const Measurement &m, const Options &options)
{
    const SamplingCost::Figures &f = m.figures;
    // The figures go out unrounded here, unlike the text's, together with the costs they were
    // priced at.
    JsonStyle::Json json{{"channels", m.channels},
                         {"calls",
                          {{"portReads", f.portReads},
                           {"portWrites", f.portWrites},
                           {"pciConfig", f.pciConfig},
                           {"smbus", f.smbus},
                           {"msr", f.msr},
                           {"smi", f.smi},
                           {"mappings", f.mappings},
                           {"other", f.other}}},
                         {"busMicroseconds", f.busMicroseconds},
                         {"mutexTakes", f.mutexTakes},
                         {"callsUnderMutex", f.callsUnderMutex},
                         {"boardHeldMicroseconds", f.boardHeldMicroseconds},
                         {"mutexHeldMicroseconds", f.mutexHeldMicroseconds},
                         {"intervalSeconds", options.intervalSeconds},
                         {"mutexHeldPercent", f.heldPercentOf(options.intervalSeconds)},
                         {"costsMicroseconds",
                          {{"lpcPort", SamplingCost::kLpcPortMicroseconds},
                           {"pciConfig", SamplingCost::kPciConfigMicroseconds},
                           {"smbusPort", SamplingCost::kSmbusPortMicroseconds},
                           {"msr", SamplingCost::kMsrMicroseconds},
                           {"smi", SamplingCost::kSmiMicroseconds},
                           {"mapping", SamplingCost::kMappingMicroseconds}}}};
    return JsonStyle::document(json);
}

} // namespace SamplingBench

} // namespace zlbench
