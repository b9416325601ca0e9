// Fields of UEFI variables through the BIOS mailbox: discovery of RAMB in
// the DSDT, the request record, and the SMI.

#include <gtest/gtest.h>

#include <array>

#include "framework/item_classes.h"
#include "platform/acpi.h"
#include "platform/mailbox.h"
#include "sim/core/Endian.h"
#include "tests/platform/PlatformTestSupport.h"
#include "zlsim/control.h"

namespace {

using namespace platformtest;

const VariableGuid kSetupVariableGuid = SETUP_VARIABLE_GUID;

uint32_t setupByte(uint32_t offset)
{
    const sim::UefiVariable *setup =
        variables().find("Setup", *sim::Guid::parse("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"));
    EXPECT_NE(setup, nullptr);
    return setup == nullptr ? 0 : setup->data().at(offset);
}

TEST(Mailbox, RamdAddressIsTheNamedIntegerOfTheCompiledDsdt)
{
    EXPECT_EQ(FindMailbox(), mailbox().address());
    EXPECT_EQ(FindMailbox(), 0x7FD00000u);
    EXPECT_TRUE(noMappingLeft());
}

TEST(Mailbox, ReadRequestRecordHoldsWhatTheFirmwareExpects)
{
    Capture capture;
    capture.answer = 0x1234;
    ZlsimSetSmiHandler(MAILBOX_SMI, captureSmi, &capture);

    // A 1-byte field: the data word comes back whole, masking is the caller's.
    EXPECT_EQ(GetVariableField(u"Setup", kSetupVariableGuid, 2, 1), 0x1234u);
    ASSERT_EQ(capture.calls, 1u);

    const std::array<uint8_t, 272> &r = capture.request;
    EXPECT_EQ(sim::readLe32(r, 0), 2u);
    EXPECT_EQ(sim::readLe32(r, 4), 1u);
    EXPECT_EQ(sim::readLe32(r, 8), 0u);
    EXPECT_EQ(sim::readLe32(r, 12), MAILBOX_READ_FIELD);
    const uint8_t guid[16] = {0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B,
                              0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9};
    EXPECT_TRUE(std::equal(guid, guid + 16, r.begin() + 16));
    const uint8_t name[10] = {'S', 0, 'e', 0, 't', 0, 'u', 0, 'p', 0};
    EXPECT_TRUE(std::equal(name, name + 10, r.begin() + 32));
    for (size_t i = 42; i < r.size(); i++)
        ASSERT_EQ(r[i], 0) << "byte " << i;
    EXPECT_TRUE(noMappingLeft());
}

TEST(Mailbox, WriteRequestCarriesTheValueAndIsNotReadBack)
{
    Capture capture;
    ZlsimSetSmiHandler(MAILBOX_SMI, captureSmi, &capture);
    SetVariableField(u"ZelkVexfanSetupData", kSetupVariableGuid, 28, 2, 0xBEEF);
    ASSERT_EQ(capture.calls, 1u);
    EXPECT_EQ(capture.request[0], 28);
    EXPECT_EQ(capture.request[4], 2);
    EXPECT_EQ(capture.request[8], 0xEF);
    EXPECT_EQ(capture.request[9], 0xBE);
    EXPECT_EQ(capture.request[12 + 3], 0x80);
    EXPECT_EQ(capture.request[12], 0x07);
    // 19 units of name, then zeros.
    EXPECT_EQ(capture.request[32 + 2 * 18], 'a');
    EXPECT_EQ(capture.request[32 + 2 * 19], 0);
}

TEST(Mailbox, ReadsAndWritesTheVariableStore)
{
    uint32_t before = setupByte(2);
    uint32_t next = setupByte(3);
    EXPECT_EQ(GetVariableField(u"Setup", kSetupVariableGuid, 2, 1) & 0xFF, before);
    SetVariableField(u"Setup", kSetupVariableGuid, 2, 1, (before ^ 1) | 0x100);
    // Only the field's one byte is stored.
    EXPECT_EQ(setupByte(2), before ^ 1);
    EXPECT_EQ(setupByte(3), next);
    EXPECT_EQ(GetVariableField(u"Setup", kSetupVariableGuid, 2, 1), before ^ 1);
}

TEST(Mailbox, DiscoveryIsCachedOnceAddressAndPortAreKnown)
{
    GetVariableField(u"Setup", kSetupVariableGuid, 0, 1);
    board().accessLog().clear();
    GetVariableField(u"Setup", kSetupVariableGuid, 1, 1);
    SetVariableField(u"Setup", kSetupVariableGuid, 1, 1, 0);
    EXPECT_EQ(mapsAt(acpi().fadt()), 0u);
    EXPECT_EQ(mapsAt(acpi().dsdt()), 0u);
    EXPECT_EQ(mapsAt(mailbox().address()), 3u); // write and read back, then a write
    EXPECT_EQ(smisOf(MAILBOX_SMI), 2u);
}

TEST(Mailbox, WithoutRambEveryReadAnswersZeroAndSearchesAgain)
{
    withoutFirmwareTableService();
    std::vector<uint8_t> aml(acpi().dsdtAml().begin(), acpi().dsdtAml().end());
    auto at = std::search(aml.begin(), aml.end(), "RAMB", "RAMB" + 4);
    ASSERT_NE(at, aml.end());
    pokeText(acpi().dsdt() + (at - aml.begin()), "RAMX");

    board().accessLog().clear();
    EXPECT_EQ(GetVariableField(u"Setup", kSetupVariableGuid, 0, 1), 0u);
    EXPECT_EQ(GetVariableField(u"Setup", kSetupVariableGuid, 0, 1), 0u);
    SetVariableField(u"Setup", kSetupVariableGuid, 0, 1, 5);
    EXPECT_EQ(smisOf(MAILBOX_SMI), 0u);
    // The header and the whole table at each search: a read searches for its
    // write and again for its read-back, a write once.
    EXPECT_EQ(mapsAt(acpi().dsdt()), 10u);
    EXPECT_EQ(FindMailbox(), MAILBOX_NOT_FOUND);
    EXPECT_TRUE(noMappingLeft());
}

// A RAMB the firmware left 0 names no mailbox: nothing is written to
// physical page 0 (the real-mode vector table) and no SMI is raised.
TEST(Mailbox, RambOfZeroIsNoMailbox)
{
    std::vector<uint8_t> aml(acpi().dsdtAml().begin(), acpi().dsdtAml().end());
    auto at = std::search(aml.begin(), aml.end(), "RAMB", "RAMB" + 4);
    ASSERT_NE(at, aml.end());
    poke32(acpi().dsdt() + (at - aml.begin()) + 5, 0);
    const std::vector<uint8_t> page0 = peekBytes(0, 0x1000);

    board().accessLog().clear();
    EXPECT_EQ(FindMailbox(), MAILBOX_NOT_FOUND);
    EXPECT_EQ(GetVariableField(u"Setup", kSetupVariableGuid, 2, 1), 0u);
    SetVariableField(u"Setup", kSetupVariableGuid, 2, 1, 1);
    EXPECT_EQ(mapsAt(0), 0u);
    EXPECT_EQ(peekBytes(0, 0x1000), page0);
    EXPECT_EQ(smisOf(MAILBOX_SMI), 0u);
    EXPECT_TRUE(noMappingLeft());
}

TEST(Mailbox, RambTooCloseToTheEndOfTheDsdtIsNotTaken)
{
    std::vector<uint8_t> aml(acpi().dsdtAml().begin(), acpi().dsdtAml().end());
    auto at = std::search(aml.begin(), aml.end(), "RAMB", "RAMB" + 4);
    ASSERT_NE(at, aml.end());
    uint32_t offset = uint32_t(at - aml.begin());

    // The value takes the four bytes from offset + 5: a table that ends
    // before them holds no address.
    poke32(acpi().dsdt() + ACPI_TABLE_LENGTH_OFFSET, offset + 8);
    EXPECT_EQ(FindMailbox(), MAILBOX_NOT_FOUND);
    poke32(acpi().dsdt() + ACPI_TABLE_LENGTH_OFFSET, offset + 9);
    EXPECT_EQ(FindMailbox(), 0x7FD00000u);
}

TEST(Mailbox, DsdtLengthThatCannotBeMappedFindsNothing)
{
    poke32(acpi().dsdt() + ACPI_TABLE_LENGTH_OFFSET, 0xFFFFFF00);
    EXPECT_EQ(FindMailbox(), MAILBOX_NOT_FOUND);
    EXPECT_EQ(GetVariableField(u"Setup", kSetupVariableGuid, 0, 1), 0u);
    EXPECT_TRUE(noMappingLeft());
}

TEST(Mailbox, SmiCommandPortZeroRaisesNothing)
{
    withoutFirmwareTableService();
    poke32(acpi().fadt() + FADT_SMI_COMMAND_OFFSET, 0);
    board().accessLog().clear();
    EXPECT_EQ(GetVariableField(u"Setup", kSetupVariableGuid, 2, 1), 0u);
    EXPECT_EQ(smisOf(MAILBOX_SMI), 0u);
}

} // namespace
