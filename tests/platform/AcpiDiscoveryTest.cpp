// Finding the firmware's ACPI tables: through the RSDP and RSDT in memory,
// or through GetSystemFirmwareTable.

#include <gtest/gtest.h>

#include "platform/acpi.h"
#include "tests/platform/PlatformTestSupport.h"

namespace {

using namespace platformtest;
using Service = sim::AcpiTables::FirmwareTableService;

constexpr uint32_t SIG_HPET = AcpiSignature("HPET");
constexpr uint32_t SIG_APIC = AcpiSignature("APIC");

TEST(AcpiDiscovery, FindsEachTableOfTheRsdtThroughTheRsdp)
{
    EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), acpi().fadt());
    EXPECT_EQ(FindAcpiTable(SIG_HPET), acpi().hpet());
    EXPECT_EQ(FindAcpiTable(SIG_APIC), acpi().madt());
    EXPECT_EQ(FindAcpiTable(AcpiSignature("SSDT")), 0u);
    EXPECT_TRUE(noMappingLeft());

    // The RSDP is searched for once; later searches map only the RSDT and its entries.
    board().accessLog().clear();
    FindAcpiTable(SIG_HPET);
    EXPECT_EQ(mapsAt(0xE0000), 0u);
    EXPECT_EQ(mapsAt(acpi().rsdt()), 1u);
}

TEST(AcpiDiscovery, CopiesTheFadtFromMemoryWhenTheServiceIsMissing)
{
    withoutFirmwareTableService();
    std::vector<uint8_t> copy(FADT_COPY_SIZE, 0xEE);
    ASSERT_EQ(GetAcpiTable(ACPI_SIG_FACP, copy.data(), copy.size()), 1u);

    std::vector<uint8_t> fadt = acpi().tableInMemory(acpi().fadt());
    ASSERT_EQ(fadt.size(), sim::AcpiTables::kFadtLength);
    EXPECT_TRUE(std::equal(fadt.begin(), fadt.end(), copy.begin()));
    // Only the table's own length is copied.
    EXPECT_EQ(copy[fadt.size()], 0xEE);
    EXPECT_TRUE(noMappingLeft());

    EXPECT_EQ(GetPm1EventPort(), peek32(acpi().fadt() + FADT_PM1A_EVENT_OFFSET) & 0xFFFF);
    EXPECT_NE(GetPm1EventPort(), 0);
}

TEST(AcpiDiscovery, UsesGetSystemFirmwareTableWithoutTouchingMemory)
{
    // The service's copy is what the operating system kept; patch memory so
    // that a copy taken from there would differ.
    poke32(acpi().fadt() + FADT_PM1A_EVENT_OFFSET, 0x4400);
    board().accessLog().clear();
    EXPECT_EQ(GetPm1EventPort(), 0x1800);
    EXPECT_TRUE(board().accessLog().ofKind(sim::AccessKind::Map).empty());
}

TEST(AcpiDiscovery, FailingServiceCachesNothing)
{
    acpi().setFirmwareTableService(Service::Failing);
    uint8_t buffer[64];
    EXPECT_EQ(GetAcpiTable(ACPI_SIG_FACP, buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetPm1EventPort(), 0);

    // Nothing was cached: once tables can be had, the next call finds the port.
    withoutFirmwareTableService();
    EXPECT_EQ(GetPm1EventPort(), 0x1800);
}

TEST(AcpiDiscovery, ServiceAnswerLargerThanTheBufferIsNotACopy)
{
    // GetSystemFirmwareTable answers the size it needs, without copying,
    // when the buffer is too small.
    uint8_t small[64];
    EXPECT_EQ(GetAcpiTable(ACPI_SIG_FACP, small, sizeof small), 0u);
}

TEST(AcpiDiscovery, FadtWithAnotherSignatureIsFoundByItsDsdtPointer)
{
    withoutFirmwareTableService();
    pokeText(acpi().fadt(), "FACX");
    EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), acpi().fadt());
    // The second pass is for the fixed description table only.
    pokeText(acpi().hpet(), "HPEX");
    EXPECT_EQ(FindAcpiTable(SIG_HPET), 0u);
    EXPECT_TRUE(noMappingLeft());
}

TEST(AcpiDiscovery, SecondPassNeedsATableThatBeginsWithDsdt)
{
    withoutFirmwareTableService();
    pokeText(acpi().fadt(), "FACX");
    pokeText(acpi().dsdt(), "DSDX");
    EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), 0u);
    EXPECT_EQ(GetPm1EventPort(), 0);
}

TEST(AcpiDiscovery, MissingRsdpIsSearchedForAgain)
{
    withoutFirmwareTableService();
    pokeText(acpi().rsdp(), "XSD PTR ");
    EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), 0u);
    pokeText(acpi().rsdp(), "RSD PTR ");
    EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), acpi().fadt());
}

TEST(AcpiDiscovery, RsdpSignatureAtTheEndOfTheBiosAreaIsNotTaken)
{
    // A signature in the last 20 bytes of the area has its RSDT field
    // outside the mapped range.
    withoutFirmwareTableService();
    pokeText(acpi().rsdp(), "XSD PTR ");
    pokeText(0xFFFF0, "RSD PTR ");
    EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), 0u);
    EXPECT_TRUE(noMappingLeft());
}

TEST(AcpiDiscovery, RsdtLengthBelowItsHeaderFindsNothing)
{
    // (length - 36) / 4 must not wrap into 256 entries that include the FADT.
    withoutFirmwareTableService();
    poke32(acpi().rsdt() + ACPI_TABLE_LENGTH_OFFSET, 8);
    EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), 0u);
    EXPECT_EQ(FindAcpiTable(SIG_APIC), 0u);
}

TEST(AcpiDiscovery, EntryThatCannotBeMappedEndsTheSearch)
{
    withoutFirmwareTableService();
    // The MADT is the RSDT's first entry, the HPET table comes after it.
    ASSERT_EQ(peek32(acpi().rsdt() + ACPI_HEADER_LENGTH), acpi().madt());
    board().faults().add(sim::FaultRule::always(sim::FaultOperation::Map).on(acpi().madt(), acpi().madt()));
    EXPECT_EQ(FindAcpiTable(SIG_HPET), 0u);
    EXPECT_TRUE(noMappingLeft());
}

} // namespace
