// Fault injection between the ZLIO front end and the board, apart from the device models: rules
// make chosen mappings, allocations, port or MSR accesses fail. A failed call never reaches the
// board; it is logged as injected, and the driver call reports failure with no value.
#pragma once

#include <vector>

#include "sim/core/AccessLog.h"
#include "sim/core/Clock.h"
#include "sim/core/DriverAccess.h"
#include "sim/core/FaultRule.h"

namespace sim {

class FaultInjector : public DriverAccess {
  public:
    FaultInjector(DriverAccess &board, Clock &clock, AccessLog &log) : board_(board), clock_(clock), log_(log)
    {
    }

    void add(const FaultRule &rule) { rules_.push_back(rule); }
    void clear() { rules_.clear(); }
    const std::vector<FaultRule> &rules() const { return rules_; }

    std::optional<uint32_t> readPort(uint16_t port, unsigned width) override;
    bool writePort(uint16_t port, unsigned width, uint32_t value) override;
    bool writePortWithRegisters(uint16_t port, unsigned width, uint32_t value,
                                const SmiRegisters &registers) override;
    std::optional<Mapping> map(uint64_t phys, uint64_t length) override;
    bool unmap(uint64_t handle, void *linear) override { return board_.unmap(handle, linear); }
    std::optional<Block> allocate(uint64_t size) override;
    bool free(uint64_t handle) override { return board_.free(handle); }
    std::optional<uint64_t> readMsr(uint32_t msr) override;
    bool writeMsr(uint32_t msr, uint64_t value) override;
    Cpuid::Registers cpuid(uint32_t leaf, uint32_t subleaf) override { return board_.cpuid(leaf, subleaf); }

  private:
    // Every rule matching the call counts it; the call fails if any of them fires.
    bool injects(FaultOperation operation, AccessKind kind, uint64_t address, uint64_t length,
                 uint64_t value);

    DriverAccess &board_;
    Clock &clock_;
    AccessLog &log_;
    std::vector<FaultRule> rules_;
};

} // namespace sim
