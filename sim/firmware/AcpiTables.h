// The board firmware's ACPI tables, built when the board is built and written into physical memory
// as a BIOS leaves them for the operating system: the RSDP (revision 0) on a 16-byte boundary in the
// BIOS area 0xE0000-0xFFFFF, pointing at an RSDT whose 32-bit entries name the MADT, the FADT and
// the HPET table; the FADT naming the FACS, the DSDT, the SMI command port and the PM1a event block;
// the FACS with the global lock; and the DSDT, iasl's output for sim/firmware/dsdt.asl. Every
// checksummed table sums to zero over its length. The tables live in RAM the profile declares
// for them, above 0xFFFF; the RSDP lives in the legacy BIOS area's RAM.
//
// The operating system's copies (GetSystemFirmwareTable, provider 'ACPI') are registered with the
// board's FirmwareTables; a profile or a test can make that function absent, or present but
// answering 0 for every table as Wine's does.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/core/FirmwareTables.h"
#include "sim/core/PhysicalMemory.h"
#include "sim/core/ProfileNode.h"

namespace sim {

class AcpiTables {
  public:
    // The board component: board.component<AcpiTables>(AcpiTables::kComponentName).
    static constexpr const char *kComponentName = "acpi";
    static constexpr uint64_t kBiosAreaFirst = 0xE0000;
    static constexpr uint64_t kBiosAreaLast = 0xFFFFF;
    static constexpr uint64_t kRsdpAlignment = 16;
    static constexpr uint64_t kFacsAlignment = 64;
    static constexpr uint64_t kDefaultRsdp = 0xF05B0;
    static constexpr uint64_t kDefaultTablesBase = 0x7FE00000;

    // Signatures as the little-endian 32-bit values whose bytes spell them.
    static constexpr uint32_t kSignatureFadt = 0x50434146; // "FACP"
    static constexpr uint32_t kSignatureFacs = 0x53434146; // "FACS"
    static constexpr uint32_t kSignatureDsdt = 0x54445344; // "DSDT"
    static constexpr uint32_t kSignatureRsdt = 0x54445352; // "RSDT"
    static constexpr uint32_t kSignatureMadt = 0x43495041; // "APIC"
    static constexpr uint32_t kSignatureHpet = 0x54455048; // "HPET"

    // The system description table header shared by all tables but the RSDP and the FACS.
    static constexpr std::size_t kHeaderLength = 36;
    static constexpr std::size_t kHeaderLengthField = 4;
    static constexpr std::size_t kHeaderRevision = 8;
    static constexpr std::size_t kHeaderChecksum = 9;
    static constexpr std::size_t kHeaderOemId = 10;
    static constexpr std::size_t kHeaderOemTableId = 16;
    static constexpr std::size_t kHeaderOemRevision = 24;
    static constexpr std::size_t kHeaderCreatorId = 28;
    static constexpr std::size_t kHeaderCreatorRevision = 32;

    // RSDP, ACPI 1.0 form.
    static constexpr std::size_t kRsdpLength = 20;
    static constexpr std::size_t kRsdpChecksum = 8;
    static constexpr std::size_t kRsdpOemId = 9;
    static constexpr std::size_t kRsdpRevision = 15;
    static constexpr std::size_t kRsdpRsdtAddress = 16;

    // FADT, revision 6 layout.
    static constexpr std::size_t kFadtLength = 276;
    static constexpr uint8_t kFadtRevision = 6;
    static constexpr std::size_t kFadtFirmwareCtrl = 36;
    static constexpr std::size_t kFadtDsdt = 40;
    static constexpr std::size_t kFadtPreferredPmProfile = 45;
    static constexpr std::size_t kFadtSciInterrupt = 46;
    static constexpr std::size_t kFadtSmiCommand = 48;
    static constexpr std::size_t kFadtAcpiEnable = 52;
    static constexpr std::size_t kFadtAcpiDisable = 53;
    static constexpr std::size_t kFadtPm1aEventBlock = 56;
    static constexpr std::size_t kFadtPm1aControlBlock = 64;
    static constexpr std::size_t kFadtPm2ControlBlock = 72;
    static constexpr std::size_t kFadtPmTimerBlock = 76;
    static constexpr std::size_t kFadtGpe0Block = 80;
    static constexpr std::size_t kFadtPm1EventLength = 88;
    static constexpr std::size_t kFadtPm1ControlLength = 89;
    static constexpr std::size_t kFadtPm2ControlLength = 90;
    static constexpr std::size_t kFadtPmTimerLength = 91;
    static constexpr std::size_t kFadtGpe0BlockLength = 92;
    static constexpr std::size_t kFadtC2Latency = 96;
    static constexpr std::size_t kFadtC3Latency = 98;
    static constexpr std::size_t kFadtDutyOffset = 104;
    static constexpr std::size_t kFadtDutyWidth = 105;
    static constexpr std::size_t kFadtDayAlarm = 106;
    static constexpr std::size_t kFadtCentury = 108;
    static constexpr std::size_t kFadtBootArchitecture = 109;
    static constexpr std::size_t kFadtFlags = 112;
    static constexpr std::size_t kFadtResetRegister = 116;
    static constexpr std::size_t kFadtResetValue = 128;
    static constexpr std::size_t kFadtMinorVersion = 131;
    static constexpr std::size_t kFadtXDsdt = 140;
    static constexpr std::size_t kFadtXPm1aEventBlock = 148;
    static constexpr std::size_t kFadtXPm1aControlBlock = 172;
    static constexpr std::size_t kFadtXPm2ControlBlock = 196;
    static constexpr std::size_t kFadtXPmTimerBlock = 208;
    static constexpr std::size_t kFadtXGpe0Block = 220;

    // FACS: no checksum; the global lock at offset 16, bit 0 pending and bit 1 owned.
    static constexpr std::size_t kFacsLength = 64;
    static constexpr std::size_t kFacsHardwareSignature = 8;
    static constexpr std::size_t kFacsGlobalLock = 16;
    static constexpr std::size_t kFacsVersion = 32;
    static constexpr uint32_t kGlobalLockPending = 0x1;
    static constexpr uint32_t kGlobalLockOwned = 0x2;

    // Where GetSystemFirmwareTable stands: offered, offered but answering 0, or not exported.
    enum class FirmwareTableService { Present, Failing, Absent };

    // Which compilation of the DSDT the board publishes ("acpi.dsdt"): the standard one, or the one
    // without the KFLH and KNVB descriptors, for firmware that leaves callers of its flash and
    // variable SMIs to bring their own buffers.
    static constexpr const char *kDsdtStandard = "standard";
    static constexpr const char *kDsdtWithoutFlashDescriptors = "without-flash-descriptors";

    // The "acpi" section: {"rsdp": address, "tables": base of the tables' RAM, "dsdt": one of the
    // names above (default standard)}. BoardError when the RSDP or the tables cannot be placed
    // where the section says.
    AcpiTables(const ProfileNode &section, uint16_t smiCommandPort, uint16_t pm1aEventBlock,
               PhysicalMemory &memory, FirmwareTables &firmwareTables);

    uint64_t rsdp() const { return rsdp_; }
    uint64_t rsdt() const { return rsdt_; }
    uint64_t fadt() const { return fadt_; }
    uint64_t facs() const { return facs_; }
    uint64_t dsdt() const { return dsdt_; }
    uint64_t madt() const { return madt_; }
    uint64_t hpet() const { return hpet_; }
    uint64_t globalLock() const { return facs_ + kFacsGlobalLock; }

    // The DSDT as compiled, whatever has since been written over the copy in memory.
    std::span<const uint8_t> dsdtAml() const { return aml_; }

    // The bytes of the table at `address` as they are in memory now, as long as its length field
    // says (the RSDP: its 20 bytes; the FACS: its length field too). Empty when not readable.
    std::vector<uint8_t> tableInMemory(uint64_t address) const;

    // Present re-registers the tables as they are in memory now, so a test that patched the FADT
    // can hand the patched copy to GetSystemFirmwareTable as well.
    void setFirmwareTableService(FirmwareTableService service);
    FirmwareTableService firmwareTableService() const { return service_; }

    // The "kernel32.getSystemFirmwareTable" value: true, false or "failing" (absent: true).
    static FirmwareTableService firmwareTableServiceFromProfile(const ProfileNode &kernel32);

  private:
    void place(uint64_t address, const std::vector<uint8_t> &table, const char *what);

    PhysicalMemory &memory_;
    FirmwareTables &firmwareTables_;
    FirmwareTableService service_ = FirmwareTableService::Present;
    std::span<const uint8_t> aml_;
    uint64_t rsdp_ = 0;
    uint64_t rsdt_ = 0;
    uint64_t fadt_ = 0;
    uint64_t facs_ = 0;
    uint64_t dsdt_ = 0;
    uint64_t madt_ = 0;
    uint64_t hpet_ = 0;
};

} // namespace sim
