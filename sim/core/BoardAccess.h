// The driver's accesses as the board sees them: each is recorded in the access log, then performed
// on the models.
#pragma once

#include "sim/core/AccessLog.h"
#include "sim/core/Clock.h"
#include "sim/core/Cpuid.h"
#include "sim/core/DriverAccess.h"
#include "sim/core/IoSpace.h"
#include "sim/core/MsrFile.h"
#include "sim/core/PhysicalMemory.h"

namespace sim {

// Holds no state of its own beyond references to the models, so what a request changes lives in
// them and in the log.
class BoardAccess : public DriverAccess {
  public:
    BoardAccess(Clock &clock, IoSpace &io, PhysicalMemory &memory, MsrFile &msrs, Cpuid &cpuid,
                AccessLog &log)
        : clock_(clock), io_(io), memory_(memory), msrs_(msrs), cpuid_(cpuid), log_(log)
    {
    }

    std::optional<uint32_t> readPort(uint16_t port, unsigned width) override;
    bool writePort(uint16_t port, unsigned width, uint32_t value) override;
    // Same path as writePort, but the given registers go into the record and on to the I/O space
    // with the write.
    bool writePortWithRegisters(uint16_t port, unsigned width, uint32_t value,
                                const SmiRegisters &registers) override;
    std::optional<Mapping> map(uint64_t phys, uint64_t length) override;
    bool unmap(uint64_t handle, void *linear) override;
    std::optional<Block> allocate(uint64_t size) override;
    bool free(uint64_t handle) override;
    // Empty when the MSR cannot be read, which stands for a #GP; a value of 0 is a successful
    // read.
    std::optional<uint64_t> readMsr(uint32_t msr) override;
    bool writeMsr(uint32_t msr, uint64_t value) override;
    Cpuid::Registers cpuid(uint32_t leaf, uint32_t subleaf) override;

  private:
    AccessRecord start(AccessKind kind, uint64_t address, uint64_t length) const;
    bool portWrite(uint16_t port, unsigned width, uint32_t value, const SmiRegisters *registers);

    // Not owned: the clock, the models and the log must outlive this object.
    Clock &clock_;
    IoSpace &io_;
    PhysicalMemory &memory_;
    MsrFile &msrs_;
    Cpuid &cpuid_;
    AccessLog &log_;
};

} // namespace sim
