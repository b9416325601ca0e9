// Items whose value is a field of a UEFI variable: the cached read and
// write over the BIOS mailbox, the default-value status, and the variable
// each class stands for.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "framework/item_classes.h"
#include "platform/mailbox.h"
#include "sim/core/FaultRule.h"
#include "tests/platform/PlatformTestSupport.h"
#include "zlsim/control.h"

namespace {

using namespace platformtest;

// In the mailbox request the first three groups of this GUID are stored low byte first, so
// EC87D643 travels as 43 D6 87 EC.
const sim::Guid kSetupGuid = *sim::Guid::parse("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");

// Only the default value differs between the items under test, because GetItem compares it with
// the field to choose its status.
ItemDescriptor descriptor(int32_t defaultValue)
{
    return ItemDescriptor{.id = 0x0B070099, .name = "Test field", .flags = 0, .defaultValue = defaultValue};
}

// The status starts as STATUS_NOT_ANSWERED, so a test that sees another status knows the item
// wrote it.
ItemStatus request(uint32_t value = 0, uint32_t operation = 0)
{
    return ItemStatus{.status = STATUS_NOT_ANSWERED, .value = value, .operation = operation};
}

sim::UefiVariable &setupVariable()
{
    sim::UefiVariable *setup = variables().find("Setup", kSetupGuid);
    EXPECT_NE(setup, nullptr);
    return *setup;
}

// Status 33 means that the value equals the descriptor's default. The field holds 5, so the item
// with default 5 answers 33 and the one with default 4 answers STATUS_SUCCESS.
TEST(VariableItem, ReadsOnceAndAnswersDefaultWithStatus33)
{
    ASSERT_TRUE(setupVariable().writeField(40, 1, 5));
    C_SETUP_ITEM atDefault(descriptor(5), 1, 40);
    C_SETUP_ITEM notAtDefault(descriptor(4), 1, 40);

    // Cleared after the items are built, so the counts below cover only GetItem calls.
    mailbox().clearRequests();
    ItemStatus status = request();
    atDefault.GetItem(&status);
    EXPECT_EQ(status.value, 5u);
    EXPECT_EQ(status.status, 33);
    EXPECT_EQ(mailbox().requests().size(), 1u);

    status = request();
    atDefault.GetItem(&status);
    EXPECT_EQ(status.value, 5u);
    EXPECT_EQ(status.status, 33);
    EXPECT_EQ(mailbox().requests().size(), 1u); // from the cache

    status = request();
    notAtDefault.GetItem(&status);
    EXPECT_EQ(status.value, 5u);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_TRUE(noMappingLeft());
}

TEST(VariableItem, FieldSizeMasksTheDataWord)
{
    Capture capture;
    capture.answer = 0xAB561234;
    ZlsimSetSmiHandler(MAILBOX_SMI, captureSmi, &capture);
    const struct {
        uint32_t size;
        uint32_t value;
    } cases[] = {{1, 0x34}, {2, 0x1234}, {4, 0xAB561234}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        // A new item for each size, since a cached value would keep the next size from reaching
        // the handler.
        C_SETUP_ITEM item(descriptor(0), c.size, 8);
        ItemStatus status = request();
        item.GetItem(&status);
        EXPECT_EQ(status.value, c.value);
        EXPECT_EQ(capture.request[4], c.size); // the field size goes to the firmware as given
    }
}

// The first read puts 3 in the cache. A later GetItem can then show whether SetItem changed the
// cached value, without a second trip to the mailbox.
TEST(VariableItem, WritesOnlyWithTheStoreBitAndServesTheCache)
{
    ASSERT_TRUE(setupVariable().writeField(41, 1, 3));
    C_SETUP_ITEM item(descriptor(0), 1, 41);
    ItemStatus status = request();
    item.GetItem(&status);
    ASSERT_EQ(status.value, 3u);

    mailbox().clearRequests();
    status = request(7, OPERATION_APPLY);
    item.SetItem(&status);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_TRUE(mailbox().requests().empty());
    // Still 3: without the store bit, the 7 reaches neither the variable nor the cache.
    status = request();
    item.GetItem(&status);
    EXPECT_EQ(status.value, 3u);

    // Storing sends one request and also updates the cache, so the GetItem that follows answers 7
    // while the request count stays at 1.
    status = request(7, OPERATION_STORE);
    item.SetItem(&status);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(mailbox().requests().size(), 1u);
    EXPECT_EQ(setupVariable().readField(41, 1), 7u);

    status = request();
    item.GetItem(&status);
    EXPECT_EQ(status.value, 7u);
    EXPECT_EQ(mailbox().requests().size(), 1u); // no read after the write
}

// A store whose request never reached the BIOS answers failure, and the
// cache keeps the value the field holds, so that a get still reports it; a
// store that reached it answers success.
TEST(VariableItem, StoreAnswersFailureWhenTheFieldWasNotWritten)
{
    struct Case {
        const char *board;
        std::function<void()> breakIt;
        int32_t status;
        uint32_t stored;
    };
    const Case cases[] = {
        {"working mailbox", [] {}, STATUS_SUCCESS, 7},
        {"mailbox that cannot be mapped",
         [] {
             board().faults().add(sim::FaultRule::always(sim::FaultOperation::Map)
                                      .on(mailbox().address(), mailbox().address() + MAILBOX_SIZE - 1));
         },
         STATUS_FAILURE, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.board);
        sim::bootDefault();
        ASSERT_TRUE(setupVariable().writeField(41, 1, 3));
        C_SETUP_ITEM item(descriptor(0), 1, 41);
        ItemStatus status = request();
        item.GetItem(&status);
        ASSERT_EQ(status.value, 3u);

        c.breakIt();
        status = request(7, OPERATION_STORE | OPERATION_APPLY);
        item.SetItem(&status);
        EXPECT_EQ(status.status, c.status);
        EXPECT_EQ(setupVariable().readField(41, 1), c.stored);
        status = request();
        item.GetItem(&status);
        EXPECT_EQ(status.value, c.stored);
    }
}

// Without an SMI command port the request is copied but never handed to the
// BIOS: nothing is stored, and the set says so.
TEST(VariableItem, StoreWithoutAnSmiPortAnswersFailure)
{
    ASSERT_TRUE(setupVariable().writeField(41, 1, 3));
    withoutFirmwareTableService();
    poke32(acpi().fadt() + FADT_SMI_COMMAND_OFFSET, 0);
    C_SETUP_ITEM item(descriptor(0), 1, 41);
    ItemStatus status = request(7, OPERATION_STORE);
    item.SetItem(&status);
    EXPECT_EQ(status.status, STATUS_FAILURE);
    EXPECT_EQ(setupVariable().readField(41, 1), 3u);
    EXPECT_EQ(smisOf(MAILBOX_SMI), 0u);
}

// The cache marks an unread value with 0xFFFFFFFF. A four-byte field that really holds all ones
// looks the same, so each GetItem raises the SMI again and the call count follows i.
TEST(VariableItem, AllOnesCountsAsUnreadAndIsReadAgain)
{
    Capture capture;
    capture.answer = 0xFFFFFFFF;
    ZlsimSetSmiHandler(MAILBOX_SMI, captureSmi, &capture);
    C_SETUP_ITEM item(descriptor(0), 4, 12);
    for (unsigned i = 1; i <= 3; i++) {
        ItemStatus status = request();
        item.GetItem(&status);
        EXPECT_EQ(status.value, 0xFFFFFFFFu);
        EXPECT_EQ(capture.calls, i);
    }
}

// With no FADT there is neither a mailbox address nor an SMI port. The read yields 0, which
// replaces the 0x55 in the request and, being equal to the default 0, gives status 33.
TEST(VariableItem, UnreachableMailboxCachesZero)
{
    // The signatures are patched in memory, so the search must go through memory and not through
    // the service's own copy.
    withoutFirmwareTableService();
    pokeText(acpi().fadt(), "XXXX");
    pokeText(acpi().dsdt(), "XXXX"); // neither pass of the search finds the FADT
    C_SETUP_ITEM item(descriptor(0), 1, 40);
    ItemStatus status = request(0x55);
    item.GetItem(&status);
    EXPECT_EQ(status.value, 0u);
    EXPECT_EQ(status.status, 33);
}

// Each class names its variable and GUID in the request exactly as the
// firmware looks them up.
TEST(VariableItem, EachClassAddressesItsVariable)
{
    const std::array<uint8_t, 16> setupGuid = {0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B,
                                               0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9};
    const std::array<uint8_t, 16> ocmrGuid = {0x74, 0xB8, 0xA3, 0xA3, 0x36, 0x76, 0x82, 0x41,
                                              0xBA, 0x1E, 0xF5, 0x2C, 0x58, 0x44, 0x94, 0xE3};
    using Make = std::function<std::unique_ptr<C_VARIABLE_ITEM>()>;
    const struct {
        std::string name;
        // A reference to one of the two arrays above, which outlive this table.
        const std::array<uint8_t, 16> &guid;
        // A factory lets the loop build each class in turn and call it through the common base.
        Make make;
    } cases[] = {
        {"Setup", setupGuid, [] { return std::make_unique<C_SETUP_ITEM>(descriptor(0), 1, 2); }},
        {"ZelkVexfanSetupData", setupGuid,
         [] { return std::make_unique<C_VEXFAN_SETUP_ITEM>(descriptor(0), 1, 2); }},
        {"VARSTORE_OCMR_SETTINGS_NAME", ocmrGuid,
         [] { return std::make_unique<C_OCMR_ITEM>(descriptor(0), 1, 2); }},
        {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", ocmrGuid,
         [] { return std::make_unique<C_OCMR_AP_ITEM>(descriptor(0), 1, 2); }},
    };
    Capture capture;
    ZlsimSetSmiHandler(MAILBOX_SMI, captureSmi, &capture);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<C_VARIABLE_ITEM> item = c.make();
        ItemStatus status = request();
        item->GetItem(&status);
        EXPECT_TRUE(std::equal(c.guid.begin(), c.guid.end(), capture.request.begin() + 16));
        std::string name;
        // The name is UTF-16 and plain ASCII here, so each step of two bytes takes the low byte
        // and a zero low byte ends it. The longest name has 35 characters and ends at byte 102,
        // well inside the record.
        for (size_t at = 32; capture.request[at] != 0; at += 2)
            name += char(capture.request[at]);
        EXPECT_EQ(name, c.name);
        // The firmware's own store knows the variable.
        sim::Guid guid = sim::Guid::fromBytes(std::span<const uint8_t, 16>(c.guid));
        // Finding the variable under the same bytes shows that the expected name and GUID match
        // the simulated store, not just the request.
        EXPECT_NE(variables().find(c.name, guid), nullptr);
    }
}

// This class answers without the mailbox: the value in the request comes back as it was, and even
// a store sends nothing.
TEST(VariableItem, BclkAnswersSuccessAndTouchesNothing)
{
    uint32_t traces = ZlsimTraceCount();
    C_OCMR_ITEM_BCLK item(descriptor(0), 4, 1);
    // The constructor adds one trace entry, so the count taken before it is the index of the new
    // entry.
    ASSERT_EQ(ZlsimTraceCount(), traces + 1);
    EXPECT_STREQ(ZlsimTraceAt(traces), "C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK");

    mailbox().clearRequests();
    ItemStatus status = request(0xDEAD);
    item.GetItem(&status);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(status.value, 0xDEADu);
    status = request(0xBEEF, OPERATION_STORE | OPERATION_APPLY);
    item.SetItem(&status);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_TRUE(mailbox().requests().empty());
}

} // namespace
