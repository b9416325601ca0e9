// The driver's operations on the board, as the ZLIO front end issues them. The board's own
// implementation records each access and performs it on the models; the fault injector wraps it.
// A failed operation answers nullopt or false and produces no value.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/core/Cpuid.h"
#include "sim/core/SmiRegisters.h"

namespace sim {

class DriverAccess {
  public:
    struct Mapping {
        void *linear;
        uint64_t handle;
    };

    struct Block {
        uint64_t phys;
        uint64_t handle;
    };

    virtual ~DriverAccess() = default;

    virtual std::optional<uint32_t> readPort(uint16_t port, unsigned width) = 0;
    virtual bool writePort(uint16_t port, unsigned width, uint32_t value) = 0;
    // The write happens with the processor's registers loaded from `registers` (SetPortValReg).
    virtual bool writePortWithRegisters(uint16_t port, unsigned width, uint32_t value,
                                        const SmiRegisters &registers) = 0;
    virtual std::optional<Mapping> map(uint64_t phys, uint64_t length) = 0;
    virtual bool unmap(uint64_t handle, void *linear) = 0;
    virtual std::optional<Block> allocate(uint64_t size) = 0;
    virtual bool free(uint64_t handle) = 0;
    virtual std::optional<uint64_t> readMsr(uint32_t msr) = 0;
    virtual bool writeMsr(uint32_t msr, uint64_t value) = 0;
    // An absent leaf answers zeros, as the processor does for leaves above its maximum.
    virtual Cpuid::Registers cpuid(uint32_t leaf, uint32_t subleaf) = 0;
};

} // namespace sim
