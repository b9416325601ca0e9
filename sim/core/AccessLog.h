// One record per driver-level access, in the order they were made, with the virtual time at which
// each started. Individual bytes read or written through a mapping are not recorded: a mapping is
// plain memory once it is made. The log keeps the most recent kCapacity records (BoundedLog), and
// its readers fail once it has lost one since the last clear.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/BoundedLog.h"
#include "sim/core/SmiRegisters.h"

namespace sim {

enum class AccessKind {
    PortRead,
    PortWrite,
    MsrRead,
    MsrWrite,
    Map,
    Unmap,
    Allocate,
    Free,
    Smi,
    Cpuid,
    Mutex
};

struct AccessRecord {
    explicit AccessRecord(AccessKind recordKind) : kind(recordKind) {}

    AccessKind kind;
    uint64_t time = 0;      // microseconds
    uint64_t address = 0;   // port, MSR, physical address, SMI command or CPUID leaf
    uint64_t length = 0;    // port width, mapping or block length, CPUID sub-leaf
    uint64_t value = 0;     // value read or written, or the linear address of a mapping
    uint64_t handle = 0;    // mapping or allocation handle
    bool ok = true;         // false: the call failed (or, for an SMI, no handler took it)
    bool unclaimed = false; // port access no device claimed, mapping with no backing, absent leaf
    bool injected = false;  // failed by the fault injector, never reached the board
    SmiRegisters registers; // SMIs and SetPortValReg writes
    std::string note;       // why it failed or what was special about it

    std::string describe() const;
};

class AccessLog {
  public:
    // Far more than any one operation a test looks at makes (a whole BIOS update included), and a
    // few megabytes at most.
    static constexpr std::size_t kCapacity = 65536;

    void add(AccessRecord record) { records_.add(std::move(record)); }
    // Every record since the last clear; std::logic_error when some were lost.
    const BoundedLog<AccessRecord> &records() const { return records_.whole("the access log"); }
    std::vector<AccessRecord> filter(const std::function<bool(const AccessRecord &)> &keep) const;
    std::vector<AccessRecord> ofKind(AccessKind kind) const;
    // How many records are kept and how many were lost since the last clear, for whoever watches
    // the log's size rather than reads it.
    std::size_t size() const { return records_.size(); }
    std::size_t dropped() const { return records_.dropped(); }
    void clear() { records_.clear(); }

  private:
    BoundedLog<AccessRecord> records_{kCapacity};
};

const char *accessKindName(AccessKind kind);

} // namespace sim
