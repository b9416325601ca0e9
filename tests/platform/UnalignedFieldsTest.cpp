// Table fields where the firmware put them: the value of the DSDT's RAMB
// name and an RSDT at an address that is not a multiple of 4. This program
// compiles the table discovery and the mailbox with the alignment sanitizer,
// which stops it at a 32-bit read from such an address.

#include <gtest/gtest.h>

#include "platform/acpi.h"
#include "platform/mailbox.h"
#include "tests/platform/PlatformTestSupport.h"

namespace {

using namespace platformtest;

TEST(UnalignedFields, TheMailboxAddressIsReadFromAnyByteOfTheDsdt)
{
    std::vector<uint8_t> dsdt = acpi().tableInMemory(acpi().dsdt());
    auto at = std::search(dsdt.begin(), dsdt.end(), "RAMB", "RAMB" + 4);
    ASSERT_NE(at, dsdt.end());
    // The board's AML puts the value at an odd offset; the table starts aligned.
    ASSERT_NE((acpi().dsdt() + (at - dsdt.begin()) + 5) % 4, 0u);
    EXPECT_EQ(FindMailbox(), mailbox().address());
}

TEST(UnalignedFields, AnRsdtAtAnOddAddressIsSearched)
{
    withoutFirmwareTableService();
    std::vector<uint8_t> rsdt = acpi().tableInMemory(acpi().rsdt());
    const uint64_t moved = acpi().rsdt() + 0x1001;
    ASSERT_TRUE(board().memory().writeBytes(moved, rsdt));
    poke32(acpi().rsdp() + 16, uint32_t(moved));
    EXPECT_EQ(FindAcpiTable(ACPI_SIG_FACP), acpi().fadt());
    EXPECT_EQ(FindAcpiTable(AcpiSignature("HPET")), acpi().hpet());
}

} // namespace
