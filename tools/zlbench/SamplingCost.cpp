/*
 * Reduces an ordered list of driver calls to counts and microseconds. figuresOf walks it once,
 * pricing each bus call through priceOf and following how deeply one mutex is held, so that a call
 * made inside a hold adds to the held time too.
 */
#include "tools/zlbench/SamplingCost.h"

namespace zlbench {

namespace SamplingCost {

double Figures::heldPercentOf(double intervalSeconds) const
{
    // 500 µs held in a 1 s interval gives 500 / 1,000,000 * 100 = 0.05 %. The interval is the
    // divisor and must be above zero.
    return mutexHeldMicroseconds / (intervalSeconds * 1e6) * 100.0;
}

double priceOf(Kind kind)
{
    switch (kind) {
    case Kind::PortRead:
    case Kind::PortWrite:
        return kLpcPortMicroseconds;
    case Kind::PciConfig:
        return kPciConfigMicroseconds;
    case Kind::Smbus:
        return kSmbusPortMicroseconds;
    case Kind::Msr:
        return kMsrMicroseconds;
    case Kind::Smi:
        return kSmiMicroseconds;
    case Kind::Mapping:
        return kMappingMicroseconds;
    default:
        return 0;
    }
}

Figures figuresOf(const std::vector<Call> &calls)
{
    Figures figures;
    uint32_t depth = 0; // the round's hold of the ISA-bus mutex, counting nested takes
    uint64_t takenAt = 0;
    for (const Call &call : calls) {
        switch (call.kind) {
        case Kind::PortRead:
            figures.portReads++;
            break;
        case Kind::PortWrite:
            figures.portWrites++;
            break;
        case Kind::PciConfig:
            figures.pciConfig++;
            break;
        case Kind::Smbus:
            figures.smbus++;
            break;
        case Kind::Msr:
            figures.msr++;
            break;
        case Kind::Smi:
            figures.smi++;
            break;
        case Kind::Mapping:
            figures.mappings++;
            break;
        case Kind::MutexTaken:
            // Take, take, release, release moves depth through 1, 2, 1, 0 and counts one take.
            // Other mutexes leave depth alone.
            if (call.mutex == kIsaBusMutex && depth++ == 0) {
                figures.mutexTakes++;
                takenAt = call.time;
            }
            continue;
        case Kind::MutexReleased:
            // The depth test keeps a release without a take from wrapping the unsigned counter. A
            // hold still open at the end of the list adds no board time.
            if (call.mutex == kIsaBusMutex && depth > 0 && --depth == 0)
                figures.boardHeldMicroseconds += call.time - takenAt;
            continue;
        case Kind::Other:
            figures.other++;
            break;
        }
        const double price = priceOf(call.kind);
        figures.busMicroseconds += price;
        if (depth > 0) {
            figures.callsUnderMutex++;
            figures.mutexHeldMicroseconds += price;
        }
    }
    return figures;
}

} // namespace SamplingCost

} // namespace zlbench
