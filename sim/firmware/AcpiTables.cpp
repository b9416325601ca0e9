#include "sim/firmware/AcpiTables.h"

#include <cstring>
#include <string>

#include <fmt/format.h>

#include "sim/core/BoardError.h"
#include "sim/core/Endian.h"
#include "sim/firmware/AcpiDsdtAml.h"

namespace sim {

namespace {

// The table headers name the board as its DSDT does.
constexpr char kOemId[] = "ZELK  ";
// Padded with a space to the field's 8 bytes. putText copies the whole string, so a longer one
// would run from offset 16 into the OEM revision at 24.
constexpr char kOemTableId[] = "Z790VEX ";
constexpr uint32_t kOemRevision = 1;
constexpr char kCreatorId[] = "ZELK";
constexpr uint32_t kCreatorRevision = 0x00010000;

constexpr uint8_t kRsdtRevision = 1;
constexpr uint8_t kMadtRevision = 5;
constexpr uint8_t kHpetRevision = 1;
constexpr uint8_t kFacsVersion = 2;
constexpr uint32_t kFacsHardwareSignature = 0x5A454C4B;

// Generic address structure (12 bytes): space, bit width, bit offset, access size, 64-bit address.
constexpr uint8_t kSpaceSystemMemory = 0;
constexpr uint8_t kSpaceSystemIo = 1;
constexpr uint8_t kAccessUndefined = 0;
constexpr uint8_t kAccessByte = 1;
constexpr uint8_t kAccessWord = 2;
constexpr uint8_t kAccessDword = 3;

// The PCH's ACPI I/O block around PM1a: PM1 control at +4, the PM timer at +8, PM2 control at
// +0x50 and GPE0 at +0x60. SCI on IRQ 9; 0xA0/0xA1 on the SMI command port switch ACPI mode.
constexpr uint16_t kPm1ControlOffset = 0x04;
constexpr uint16_t kPmTimerOffset = 0x08;
constexpr uint16_t kPm2ControlOffset = 0x50;
constexpr uint16_t kGpe0Offset = 0x60;
// A 16-bit status register followed by a 16-bit enable register, which is why PM1 control can
// start at +4.
constexpr uint8_t kPm1EventLength = 4;
constexpr uint8_t kPm1ControlLength = 2;
constexpr uint8_t kPm2ControlLength = 1;
constexpr uint8_t kPmTimerLength = 4;
constexpr uint8_t kGpe0Length = 0x20;
constexpr uint16_t kSciInterrupt = 9;
constexpr uint8_t kAcpiEnableCommand = 0xA0;
constexpr uint8_t kAcpiDisableCommand = 0xA1;
constexpr uint8_t kPreferredProfileDesktop = 1;
// C2/C3 latencies above 100 and 1000 us say the states are not entered through P_LVLx.
constexpr uint16_t kC2LatencyUnsupported = 0x0065;
constexpr uint16_t kC3LatencyUnsupported = 0x03E9;
constexpr uint8_t kDutyOffset = 1;
constexpr uint8_t kDutyWidth = 3;
// This and the century value are CMOS indexes at which the clock keeps those fields, not a day or
// a century.
constexpr uint8_t kRtcDayAlarm = 0x0D;
constexpr uint8_t kRtcCentury = 0x32;
constexpr uint16_t kBootLegacyDevices = 0x0001;
constexpr uint16_t kBoot8042 = 0x0002;
constexpr uint32_t kFlagWbinvd = 1u << 0;
constexpr uint32_t kFlagProcC1 = 1u << 2;
// Set means that the sleep button is not a fixed hardware feature.
constexpr uint32_t kFlagSleepButton = 1u << 5;
constexpr uint32_t kFlagRtcS4 = 1u << 7;
// The PM timer counts in 32 bits rather than 24, in keeping with its 4-byte block.
constexpr uint32_t kFlagTimerValueExtended = 1u << 8;
constexpr uint32_t kFlagResetRegisterSupported = 1u << 10;
constexpr uint16_t kResetPort = 0x0CF9; // the PCH's reset control register
constexpr uint8_t kResetValue = 0x06;   // full reset

// MADT: 8 performance cores with two threads and 16 efficient cores, one I/O APIC, the timer on
// GSI 2 and the SCI level-triggered, active high.
constexpr uint32_t kLocalApicAddress = 0xFEE00000;
// Tells the operating system that a pair of 8259 controllers is there too and has to be masked
// when the APICs are used.
constexpr uint32_t kMadtPcAtCompatible = 1;
constexpr unsigned kLogicalProcessors = 32;
constexpr uint8_t kMadtLocalApic = 0;
constexpr uint8_t kMadtIoApic = 1;
constexpr uint8_t kMadtSourceOverride = 2;
constexpr std::size_t kMadtLocalApicLength = 8;
constexpr std::size_t kMadtIoApicLength = 12;
constexpr std::size_t kMadtSourceOverrideLength = 10;
constexpr uint32_t kLocalApicEnabled = 1;
constexpr uint8_t kIoApicId = 2;
constexpr uint32_t kIoApicAddress = 0xFEC00000;
// Bits 0-1 hold the polarity, 01 for active high, and bits 2-3 the trigger mode, 11 for level: 1 +
// (3 << 2) = 0x0D.
constexpr uint16_t kInterruptLevelActiveHigh = 0x000D;

// HPET: the PCH's timer block at 0xFED00000 (vendor 8086, 8 comparators, 64-bit counter).
constexpr std::size_t kHpetLength = 56;
// Bits 8-12 of 0xA701 hold the comparator count less one, so 7 stands for 8; bit 13 marks the
// 64-bit counter, and the low byte is the revision.
constexpr uint32_t kHpetBlockId = 0x8086A701;
constexpr uint64_t kHpetAddress = 0xFED00000;
constexpr uint16_t kHpetMinimumTick = 0x0080;

constexpr uint64_t kTableAlignment = 16;
constexpr uint64_t k4GiB = 0x100000000ull;

// The put helpers write in place and do not grow the vector, so the caller has to size the table
// first and keep the whole field inside it.
void put8(std::vector<uint8_t> &t, std::size_t at, uint8_t v)
{
    t[at] = v;
}

// Leaves out the terminating zero, so a text that fills its field does not spill into the next
// one.
void putText(std::vector<uint8_t> &t, std::size_t at, const char *text)
{
    std::memcpy(t.data() + at, text, std::strlen(text));
}

void putAddress(std::vector<uint8_t> &t, std::size_t at, uint8_t space, uint8_t bitWidth, uint8_t access,
                uint64_t address)
{
    put8(t, at, space);
    put8(t, at + 1, bitWidth);
    put8(t, at + 2, 0);
    put8(t, at + 3, access);
    writeLe64(t, at + 4, address);
}

// The byte at `at` makes the first `length` bytes sum to zero.
void seal(std::vector<uint8_t> &t, std::size_t at, std::size_t length)
{
    // The old checksum must not count in the sum; clearing it lets a table be sealed again after a
    // change.
    t[at] = 0;
    uint8_t sum = 0;
    for (std::size_t i = 0; i < length; i++)
        sum = uint8_t(sum + t[i]);
    // Negation modulo 256: a sum of 0x35 stores 0xCB, and 0x35 + 0xCB = 0x100, whose low byte is
    // 0.
    t[at] = uint8_t(-sum);
}

std::vector<uint8_t> describedTable(const char *signature, std::size_t length, uint8_t revision)
{
    std::vector<uint8_t> t(length, 0);
    putText(t, 0, signature);
    writeLe32(t, AcpiTables::kHeaderLengthField, uint32_t(length));
    put8(t, AcpiTables::kHeaderRevision, revision);
    putText(t, AcpiTables::kHeaderOemId, kOemId);
    putText(t, AcpiTables::kHeaderOemTableId, kOemTableId);
    writeLe32(t, AcpiTables::kHeaderOemRevision, kOemRevision);
    putText(t, AcpiTables::kHeaderCreatorId, kCreatorId);
    writeLe32(t, AcpiTables::kHeaderCreatorRevision, kCreatorRevision);
    return t;
}

// Has to be the last step of a builder, since a field written afterwards would break the zero sum.
void sealDescribed(std::vector<uint8_t> &t)
{
    seal(t, AcpiTables::kHeaderChecksum, t.size());
}

std::vector<uint8_t> buildFacs()
{
    std::vector<uint8_t> t(AcpiTables::kFacsLength, 0);
    putText(t, 0, "FACS");
    writeLe32(t, AcpiTables::kHeaderLengthField, uint32_t(AcpiTables::kFacsLength));
    writeLe32(t, AcpiTables::kFacsHardwareSignature, kFacsHardwareSignature);
    // The global lock starts free; the lock firmware model takes it at boot when told to.
    writeLe32(t, AcpiTables::kFacsGlobalLock, 0);
    put8(t, AcpiTables::kFacsVersion, kFacsVersion);
    return t;
}

std::vector<uint8_t> buildFadt(uint64_t facs, uint64_t dsdt, uint16_t smiCommandPort, uint16_t pm1a)
{
    using A = AcpiTables;
    std::vector<uint8_t> t = describedTable("FACP", A::kFadtLength, A::kFadtRevision);
    writeLe32(t, A::kFadtFirmwareCtrl, uint32_t(facs));
    writeLe32(t, A::kFadtDsdt, uint32_t(dsdt));
    put8(t, A::kFadtPreferredPmProfile, kPreferredProfileDesktop);
    writeLe16(t, A::kFadtSciInterrupt, kSciInterrupt);
    writeLe32(t, A::kFadtSmiCommand, smiCommandPort);
    put8(t, A::kFadtAcpiEnable, kAcpiEnableCommand);
    put8(t, A::kFadtAcpiDisable, kAcpiDisableCommand);
    writeLe32(t, A::kFadtPm1aEventBlock, pm1a);
    writeLe32(t, A::kFadtPm1aControlBlock, uint32_t(pm1a + kPm1ControlOffset));
    writeLe32(t, A::kFadtPm2ControlBlock, uint32_t(pm1a + kPm2ControlOffset));
    writeLe32(t, A::kFadtPmTimerBlock, uint32_t(pm1a + kPmTimerOffset));
    writeLe32(t, A::kFadtGpe0Block, uint32_t(pm1a + kGpe0Offset));
    put8(t, A::kFadtPm1EventLength, kPm1EventLength);
    put8(t, A::kFadtPm1ControlLength, kPm1ControlLength);
    put8(t, A::kFadtPm2ControlLength, kPm2ControlLength);
    put8(t, A::kFadtPmTimerLength, kPmTimerLength);
    put8(t, A::kFadtGpe0BlockLength, kGpe0Length);
    writeLe16(t, A::kFadtC2Latency, kC2LatencyUnsupported);
    writeLe16(t, A::kFadtC3Latency, kC3LatencyUnsupported);
    put8(t, A::kFadtDutyOffset, kDutyOffset);
    put8(t, A::kFadtDutyWidth, kDutyWidth);
    put8(t, A::kFadtDayAlarm, kRtcDayAlarm);
    put8(t, A::kFadtCentury, kRtcCentury);
    writeLe16(t, A::kFadtBootArchitecture, kBootLegacyDevices | kBoot8042);
    writeLe32(t, A::kFadtFlags,
              kFlagWbinvd | kFlagProcC1 | kFlagSleepButton | kFlagRtcS4 | kFlagTimerValueExtended |
                  kFlagResetRegisterSupported);
    putAddress(t, A::kFadtResetRegister, kSpaceSystemIo, 8, kAccessByte, kResetPort);
    put8(t, A::kFadtResetValue, kResetValue);
    // X_FIRMWARE_CTRL stays 0: the FACS is below 4 GiB and named by FIRMWARE_CTRL alone.
    writeLe64(t, A::kFadtXDsdt, dsdt);
    putAddress(t, A::kFadtXPm1aEventBlock, kSpaceSystemIo, kPm1EventLength * 8, kAccessWord, pm1a);
    putAddress(t, A::kFadtXPm1aControlBlock, kSpaceSystemIo, kPm1ControlLength * 8, kAccessWord,
               pm1a + kPm1ControlOffset);
    putAddress(t, A::kFadtXPm2ControlBlock, kSpaceSystemIo, kPm2ControlLength * 8, kAccessByte,
               pm1a + kPm2ControlOffset);
    putAddress(t, A::kFadtXPmTimerBlock, kSpaceSystemIo, kPmTimerLength * 8, kAccessDword,
               pm1a + kPmTimerOffset);
    // GPE0's 256 bits do not fit the 8-bit width: a width of 0 defers to GPE0_BLK_LEN.
    putAddress(t, A::kFadtXGpe0Block, kSpaceSystemIo, 0, kAccessByte, pm1a + kGpe0Offset);
    sealDescribed(t);
    return t;
}

std::vector<uint8_t> buildMadt()
{
    constexpr std::size_t kFixed = AcpiTables::kHeaderLength + 8;
    const std::size_t length = kFixed + kLogicalProcessors * kMadtLocalApicLength + kMadtIoApicLength +
                               2 * kMadtSourceOverrideLength;
    std::vector<uint8_t> t = describedTable("APIC", length, kMadtRevision);
    writeLe32(t, AcpiTables::kHeaderLength, kLocalApicAddress);
    writeLe32(t, AcpiTables::kHeaderLength + 4, kMadtPcAtCompatible);
    std::size_t at = kFixed;
    for (unsigned cpu = 0; cpu < kLogicalProcessors; cpu++, at += kMadtLocalApicLength) {
        put8(t, at, kMadtLocalApic);
        put8(t, at + 1, uint8_t(kMadtLocalApicLength));
        put8(t, at + 2, uint8_t(cpu)); // processor UID
        put8(t, at + 3, uint8_t(cpu)); // APIC ID
        writeLe32(t, at + 4, kLocalApicEnabled);
    }
    put8(t, at, kMadtIoApic);
    put8(t, at + 1, uint8_t(kMadtIoApicLength));
    put8(t, at + 2, kIoApicId);
    writeLe32(t, at + 4, kIoApicAddress);
    writeLe32(t, at + 8, 0); // GSI base
    at += kMadtIoApicLength;
    struct Override {
        uint8_t source;
        uint32_t gsi;
        uint16_t flags;
    };
    for (Override o :
         {Override{0, 2, 0}, Override{uint8_t(kSciInterrupt), kSciInterrupt, kInterruptLevelActiveHigh}}) {
        put8(t, at, kMadtSourceOverride);
        put8(t, at + 1, uint8_t(kMadtSourceOverrideLength));
        put8(t, at + 2, 0); // ISA bus
        put8(t, at + 3, o.source);
        writeLe32(t, at + 4, o.gsi);
        writeLe16(t, at + 8, o.flags);
        at += kMadtSourceOverrideLength;
    }
    sealDescribed(t);
    return t;
}

std::vector<uint8_t> buildHpet()
{
    std::vector<uint8_t> t = describedTable("HPET", kHpetLength, kHpetRevision);
    writeLe32(t, AcpiTables::kHeaderLength, kHpetBlockId);
    putAddress(t, AcpiTables::kHeaderLength + 4, kSpaceSystemMemory, 64, kAccessUndefined, kHpetAddress);
    put8(t, AcpiTables::kHeaderLength + 16, 0); // HPET number
    writeLe16(t, AcpiTables::kHeaderLength + 17, kHpetMinimumTick);
    put8(t, AcpiTables::kHeaderLength + 19, 0); // no page protection
    sealDescribed(t);
    return t;
}

std::vector<uint8_t> buildRsdt(const std::vector<uint64_t> &entries)
{
    std::vector<uint8_t> t =
        describedTable("RSDT", AcpiTables::kHeaderLength + 4 * entries.size(), kRsdtRevision);
    for (std::size_t i = 0; i < entries.size(); i++)
        writeLe32(t, AcpiTables::kHeaderLength + 4 * i, uint32_t(entries[i]));
    sealDescribed(t);
    return t;
}

std::vector<uint8_t> buildRsdp(uint64_t rsdt)
{
    std::vector<uint8_t> t(AcpiTables::kRsdpLength, 0);
    putText(t, 0, "RSD PTR ");
    putText(t, AcpiTables::kRsdpOemId, kOemId);
    put8(t, AcpiTables::kRsdpRevision, 0);
    writeLe32(t, AcpiTables::kRsdpRsdtAddress, uint32_t(rsdt));
    seal(t, AcpiTables::kRsdpChecksum, AcpiTables::kRsdpLength);
    return t;
}

uint32_t readLength(std::span<const uint8_t> header)
{
    return readLe32(header, AcpiTables::kHeaderLengthField);
}

} // namespace

AcpiTables::AcpiTables(const ProfileNode &section, uint16_t smiCommandPort, uint16_t pm1aEventBlock,
                       PhysicalMemory &memory, FirmwareTables &firmwareTables)
    : memory_(memory), firmwareTables_(firmwareTables)
{
    // A section without the key gets the standard DSDT; a name that is neither of the two known
    // ones is reported as a profile error.
    std::string dsdtName = section.has("dsdt") ? section["dsdt"].string() : kDsdtStandard;
    if (dsdtName == kDsdtStandard)
        aml_ = sim::dsdtAml();
    else if (dsdtName == kDsdtWithoutFlashDescriptors)
        aml_ = sim::dsdtAmlWithoutFlashDescriptors();
    else
        section["dsdt"].fail(fmt::format("\"{}\" or \"{}\"", kDsdtStandard, kDsdtWithoutFlashDescriptors));
    std::span<const uint8_t> aml = aml_;
    // The size test comes first, as the other two read the header. The length must be exact
    // because tableInMemory later relies on that field to know how much to copy.
    if (aml.size() < kHeaderLength || std::memcmp(aml.data(), "DSDT", 4) != 0 ||
        readLength(aml) != aml.size())
        throw BoardError(fmt::format("the DSDT built into the simulator is not a DSDT of its own length "
                                     "(got {} bytes)",
                                     aml.size()));

    rsdp_ = section.numberOr("rsdp", kDefaultRsdp);
    // All 20 bytes have to fit, not just the first: 0xFFFE0 is the last address accepted, as
    // 0xFFFF0 + 19 would pass 0xFFFFF.
    if (rsdp_ % kRsdpAlignment != 0 || rsdp_ < kBiosAreaFirst || rsdp_ + kRsdpLength - 1 > kBiosAreaLast)
        section["rsdp"].fail("a 16-byte aligned address in 0xE0000-0xFFFFF");

    // RSDT entries and FIRMWARE_CTRL are 32 bits wide; addresses below 0x10000 would let a reader
    // that takes an AML word for a double word pass unnoticed.
    uint64_t base = section.numberOr("tables", kDefaultTablesBase);
    // Room kept for all the tables but the RSDP. With the whole window below 4 GiB, the addresses
    // handed out inside it fit in 32 bits.
    const uint64_t kRoom = 0x10000;
    if (base % kFacsAlignment != 0 || base <= 0xFFFF || base + kRoom > k4GiB)
        section["tables"].fail("a 64-byte aligned address above 0xFFFF with 64 KiB below 4 GiB");

    std::vector<uint8_t> facs = buildFacs();
    std::vector<uint8_t> dsdt(aml.begin(), aml.end());
    // The FACS goes first since it has the strictest alignment, which the base already meets. It
    // is 64 bytes long, so the default base puts the DSDT at 0x7FE00040.
    facs_ = base;
    dsdt_ = alignUp(facs_ + facs.size(), kTableAlignment);
    fadt_ = alignUp(dsdt_ + dsdt.size(), kTableAlignment);
    std::vector<uint8_t> fadt = buildFadt(facs_, dsdt_, smiCommandPort, pm1aEventBlock);
    std::vector<uint8_t> madt = buildMadt();
    std::vector<uint8_t> hpet = buildHpet();
    madt_ = alignUp(fadt_ + fadt.size(), kTableAlignment);
    hpet_ = alignUp(madt_ + madt.size(), kTableAlignment);
    // The RSDT is laid out last but built at once, since the addresses of the tables it lists are
    // now settled.
    rsdt_ = alignUp(hpet_ + hpet.size(), kTableAlignment);
    // The FADT is not the first entry, so that a search has to look at the signatures.
    std::vector<uint8_t> rsdt = buildRsdt({madt_, fadt_, hpet_});
    // Checked before the first write, so a set of tables that is too large leaves memory as it
    // was.
    if (rsdt_ + rsdt.size() > base + kRoom)
        throw BoardError(fmt::format("the ACPI tables need 0x{:X} bytes at 0x{:X}, more than 64 KiB",
                                     rsdt_ + rsdt.size() - base, base));

    place(facs_, facs, "FACS");
    place(dsdt_, dsdt, "DSDT");
    place(fadt_, fadt, "FADT");
    place(madt_, madt, "MADT");
    place(hpet_, hpet, "HPET table");
    place(rsdt_, rsdt, "RSDT");
    place(rsdp_, buildRsdp(rsdt_), "RSDP");
    // Has to follow the placing, since it reads the tables back from memory. Another service state
    // takes a later call.
    setFirmwareTableService(FirmwareTableService::Present);
}

// A refused write becomes a BoardError naming the table, which ends construction instead of
// leaving a pointer to a table that is not there.
void AcpiTables::place(uint64_t address, const std::vector<uint8_t> &table, const char *what)
{
    if (!memory_.writeBytes(address, table))
        throw BoardError(
            fmt::format("the ACPI {} at 0x{:X} (0x{:X} bytes) is not in RAM the profile declares", what,
                        address, table.size()));
}

std::vector<uint8_t> AcpiTables::tableInMemory(uint64_t address) const
{
    // The RSDP has no length field: at offset 4 it holds the \"PTR \" of its signature, which
    // would be read as a huge size.
    if (address == rsdp_) {
        std::vector<uint8_t> rsdp(kRsdpLength);
        return memory_.readBytes(address, rsdp) ? rsdp : std::vector<uint8_t>();
    }
    std::vector<uint8_t> header(kHeaderLengthField + 4);
    if (!memory_.readBytes(address, header))
        return {};
    // A length below 8 still returns the 8 bytes of signature and length, so a table patched to
    // length 3 can be inspected.
    uint32_t length = readLength(header);
    // A length patched beyond the tables' RAM reads as nothing rather than as a huge copy.
    std::vector<uint8_t> table(length < header.size() ? header.size() : length);
    return memory_.readBytes(address, table) ? table : std::vector<uint8_t>();
}

// Registers five tables again on each call, so changes made in memory show up once it is called.
// Absent registers the current copies too and then marks the service unavailable.
void AcpiTables::setFirmwareTableService(FirmwareTableService service)
{
    service_ = service;
    struct Published {
        uint32_t signature;
        uint64_t address;
    };
    // The RSDP and RSDT are not published here. A table that cannot be read is registered empty,
    // just as in the Failing state.
    for (Published p : {Published{kSignatureFadt, fadt_}, Published{kSignatureFacs, facs_},
                        Published{kSignatureDsdt, dsdt_}, Published{kSignatureMadt, madt_},
                        Published{kSignatureHpet, hpet_}}) {
        // Failing as Wine's kernel32 does: the function is there and answers 0 for every table.
        firmwareTables_.add(FirmwareTables::kProviderAcpi, p.signature,
                            service == FirmwareTableService::Failing ? std::vector<uint8_t>()
                                                                     : tableInMemory(p.address));
    }
    firmwareTables_.setServiceAvailable(service != FirmwareTableService::Absent);
}

AcpiTables::FirmwareTableService AcpiTables::firmwareTableServiceFromProfile(const ProfileNode &kernel32)
{
    const std::string key = "getSystemFirmwareTable";
    if (!kernel32.has(key))
        return FirmwareTableService::Present;
    ProfileNode node = kernel32[key];
    // The kind of the JSON value is tested before it is read as that kind, so a number or another
    // string reaches the error at the end.
    if (node.json().is_boolean())
        return node.boolean() ? FirmwareTableService::Present : FirmwareTableService::Absent;
    if (node.json().is_string() && node.string() == "failing")
        return FirmwareTableService::Failing;
    node.fail("true, false or \"failing\"");
}

} // namespace sim
