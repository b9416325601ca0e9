// The processor's CPUID instruction. The Windows build executes it; on Linux
// the simulated processor answers through the driver library.
#pragma once

#include <stdint.h>

struct CpuidRegisters {
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
};

// Thermal and power management leaf: EAX bit 1 = turbo boost available.
constexpr uint32_t CPUID_LEAF_POWER_MANAGEMENT = 6;
constexpr uint32_t CPUID_6_EAX_TURBO_AVAILABLE = 1u << 1;

CpuidRegisters ReadCpuid(uint32_t leaf, uint32_t subleaf);
