// One record per driver-level access, in the order they were made, with the virtual time at which
// each started. Individual bytes read or written through a mapping are not recorded: a mapping is
// plain memory once it is made.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
    void add(AccessRecord record) { records_.push_back(std::move(record)); }
    const std::vector<AccessRecord> &records() const { return records_; }
    std::vector<AccessRecord> filter(const std::function<bool(const AccessRecord &)> &keep) const;
    std::vector<AccessRecord> ofKind(AccessKind kind) const;
    void clear() { records_.clear(); }

  private:
    std::vector<AccessRecord> records_;
};

const char *accessKindName(AccessKind kind);

} // namespace sim
