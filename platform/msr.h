// The processor's model-specific registers that the items read and write, one name for each
// number, and the driver calls that reach them. Callers differ in what a failed driver call means
// to them: most read a register the driver cannot read as 0 (ReadMsr), a read-modify-write must not
// take bits from a register it could not read (ReadMsrChecked), and a write's result counts for
// some callers and not for others (WriteMsr returns it; a caller that does not examine it says so).
#pragma once

#include <stdint.h>

#include "zl/zlio.h"

constexpr uint32_t MSR_PLATFORM_INFO = 0xCE; // bits 15:8 maximum non-turbo ratio; bit 28 limits programmable
constexpr uint32_t MSR_OC_MAILBOX = 0x150;   // the overclocking mailbox (platform/oc_mailbox.h)
constexpr uint32_t MSR_FLEX_RATIO = 0x194;   // bits 15:8 flex ratio; bits 19:17 overclocking bins
constexpr uint32_t MSR_PERF_STATUS = 0x198;  // bits 63:32 the core voltage, 1/8192 V
constexpr uint32_t MSR_MISC_ENABLE = 0x1A0;  // bit 38 turbo disabled
constexpr uint32_t MSR_TURBO_RATIO_LIMIT = 0x1AD; // byte i: P-core group i
constexpr uint32_t MSR_RAPL_POWER_UNIT = 0x606;
constexpr uint32_t MSR_PKG_POWER_LIMIT = 0x610;
constexpr uint32_t MSR_PKG_ENERGY_STATUS = 0x611;
constexpr uint32_t MSR_PKG_POWER_INFO = 0x614;
constexpr uint32_t MSR_RING_RATIO_LIMIT = 0x620;
constexpr uint32_t MSR_ECORE_TURBO_RATIO_LIMIT = 0x650; // byte i: E-core group i

// The register; the driver's result is not examined, so a register it cannot read reads as 0.
inline uint64_t ReadMsr(uint32_t msr)
{
    uint64_t value = 0;
    ZLIO_ReadMSR(msr, &value);
    return value;
}

// Whether the driver read the register into *value (0 before the driver is asked).
[[nodiscard]] inline bool ReadMsrChecked(uint32_t msr, uint64_t *value)
{
    *value = 0;
    return ZLIO_ReadMSR(msr, value) != 0;
}

// Whether the driver wrote the register.
[[nodiscard]] inline bool WriteMsr(uint32_t msr, uint64_t value)
{
    return ZLIO_WriteMSR(msr, &value) != 0;
}
