// ACPI table discovery and the ACPI global lock. The flash library compiles
// the table discovery as its own copy.
#pragma once

#include <stdint.h>

// Signatures as the 32-bit values whose bytes in memory spell them.
constexpr uint32_t AcpiSignature(const char (&s)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}
constexpr uint32_t ACPI_SIG_FACP = AcpiSignature("FACP");
constexpr uint32_t ACPI_SIG_DSDT = AcpiSignature("DSDT");
constexpr uint32_t ACPI_PROVIDER = 0x41435049; // 'ACPI'

// Offsets the system reads.
constexpr uint32_t ACPI_HEADER_LENGTH = 36;
constexpr uint32_t ACPI_TABLE_LENGTH_OFFSET = 4;
constexpr uint32_t RSDP_RSDT_OFFSET = 16;
constexpr uint32_t FADT_FACS_OFFSET = 36;
constexpr uint32_t FADT_DSDT_OFFSET = 40;
constexpr uint32_t FADT_SMI_COMMAND_OFFSET = 48;
constexpr uint32_t FADT_PM1A_EVENT_OFFSET = 56;
constexpr uint32_t FACS_GLOBAL_LOCK_OFFSET = 16;

// The global lock field of the FACS.
constexpr uint32_t GLOBAL_LOCK_PENDING = 1u << 0;
constexpr uint32_t GLOBAL_LOCK_OWNED = 1u << 1;

// The PM1a event block: the status register, the enable register above it,
// and the chipset's release register 0x30 above the block.
constexpr uint32_t PM1_GBL_EN_BIT32 = 1u << 21; // in the 32-bit read of status and enable
constexpr uint8_t PM1_GBL_BIT = 0x20;           // GBL_STS in status, GBL_EN in enable
constexpr uint16_t PM1_ENABLE_OFFSET = 2;
constexpr uint16_t PM1_RELEASE_OFFSET = 0x30;
constexpr uint8_t PM1_RELEASE_BIT = 0x80;

constexpr uint32_t FADT_COPY_SIZE = 4096;

uint32_t FindAcpiTable(uint32_t signature);
uint32_t GetAcpiTable(uint32_t signature, void *buffer, uint32_t size);
uint16_t GetPm1EventPort();
uint32_t WaitGlobalLockEnabled(uint32_t tries);
uint32_t AcquireGlobalLock(uint32_t tries);
void ReleaseGlobalLock();

// The cached FADT copy (valid once GetPm1EventPort found the port).
const uint8_t *FadtCopy();
