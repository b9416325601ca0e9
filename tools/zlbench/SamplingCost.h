// What one sampling round of the service costs the board's buses: the driver calls it makes, by
// kind, and the time it holds the ISA-bus mutex (the Super I/O's, which every hardware tool of the
// system takes for its own Super I/O accesses), priced at a stated cost per access.
//
// The costs, in microseconds, are those of a typical desktop board; each is a named constant:
// - an I/O port cycle to the Super I/O on the LPC (or eSPI) bus: about 1 µs, the bus being clocked
//   at 33 MHz (24 MHz) with a long cycle of wait states, and the driver's call around it adding
//   little (the board clock of the simulator charges the same, Clock::kPortAccessMicroseconds);
// - a PCI configuration access (ports 0xCF8-0xCFF, the chipset's own, not on LPC): about 0.5 µs;
// - an SMBus controller register access: a port cycle to the chipset, about 0.5 µs; the SMBus
//   transaction itself (100 kHz) is waited for by polling its status, so it shows as more of them;
// - a model-specific register read or write through the driver: about 2 µs, the kernel call
//   dominating the instruction itself;
// - an SMI: the processors' entry into and exit from system management mode and the handler's work,
//   about 100 µs, during which the whole machine stops;
// - a physical-memory mapping or unmapping through the driver: about 10 µs (a kernel call and page
//   table changes).
// The time between two accesses made with the mutex held (the plug-in's own code) is left out:
// it is small against a microsecond an access, and the simulator does not measure it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zlbench {

namespace SamplingCost {

constexpr double kLpcPortMicroseconds = 1.0;
constexpr double kPciConfigMicroseconds = 0.5;
constexpr double kSmbusPortMicroseconds = 0.5;
constexpr double kMsrMicroseconds = 2.0;
constexpr double kSmiMicroseconds = 100.0;
constexpr double kMappingMicroseconds = 10.0;

enum class Kind {
    PortRead,
    PortWrite,
    PciConfig,
    Smbus,
    Msr,
    Smi,
    Mapping,
    MutexTaken,
    MutexReleased,
    Other
};

// One driver call of the round, in order: what it was, and for a mutex record the mutex's name.
struct Call {
    Kind kind;
    std::string mutex; // MutexTaken, MutexReleased
    uint64_t time = 0; // the board's clock when it was made, in microseconds
};

struct Figures {
    uint64_t portReads = 0; // LPC and other plain ports
    uint64_t portWrites = 0;
    uint64_t pciConfig = 0;
    uint64_t smbus = 0;
    uint64_t msr = 0;
    uint64_t smi = 0;
    uint64_t mappings = 0;   // mappings and unmappings
    uint64_t other = 0;      // allocations, CPUID
    uint64_t mutexTakes = 0; // times the ISA-bus mutex was taken
    uint64_t callsUnderMutex = 0;
    double busMicroseconds = 0;       // every call priced
    double mutexHeldMicroseconds = 0; // the calls made with the ISA-bus mutex held, priced
    // The board clock's time from each take to its release: the simulator's own charge for the
    // calls, its tick-count queries and any wait made with the mutex held.
    uint64_t boardHeldMicroseconds = 0;
    double heldPercentOf(double intervalSeconds) const;
};

// The ISA-bus mutex's name, as the board's software takes it.
inline constexpr const char *kIsaBusMutex = "Global\\Access_ISABUS.HTP.Method";

double priceOf(Kind kind);
// The figures of a round's calls; the mutex is held from its first take to its last release (a
// nested take counts once).
Figures figuresOf(const std::vector<Call> &calls);

} // namespace SamplingCost

} // namespace zlbench
