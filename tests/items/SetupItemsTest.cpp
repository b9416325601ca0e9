// The boot and RGB LED groups over the simulated board: the request to stop
// in setup at the next boot (OsIndications), the two "Setup" boot options and
// the LED switches over SetupLedData with their companion flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "EditedBoard.h"
#include "RegisteredItems.h"
#include "items/setup/boot_chain.h"
#include "items/setup/rgb_led_chain.h"
#include "items/setup/watchdog_chain.h"
#include "sim/core/Board.h"
#include "sim/core/DefaultProfile.h"
#include "sim/core/FaultRule.h"
#include "sim/firmware/VariableStore.h"
#include "sim/standins/BoardInstance.h"
#include "zlsim/hub_registry.h"

namespace {

// Checks the boot and LED items end to end: a test plants variable bytes on a freshly booted
// simulated board, the chains set up the items over it, and call() sends a get or set whose answer
// is compared with the item's own state and the bytes in the variable store. The order matters:
// the LED items already hold the stored setting before their first get, so variables are planted
// through build() and not after it. The board and the slots are global, so a test calls build()
// first, and again for each case that needs a clean start.
const sim::Guid kSetupGuid = *sim::Guid::parse("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");
const sim::Guid kGlobalGuid = *sim::Guid::parse("8BE4DF61-93CA-11D2-AA0D-00E098032B8C");

// Asks the current board for the store on each call, because build() may boot several boards
// within one test and a kept reference could belong to an earlier one.
sim::VariableStore &store()
{
    return sim::board().component<sim::VariableStore>(sim::VariableStore::kComponentName);
}

// A field of a board variable; nullopt when the variable is absent.
std::optional<uint64_t> field(const char *name, const sim::Guid &guid, uint32_t offset, unsigned size = 1)
{
    const sim::UefiVariable *v = store().find(name, guid);
    if (v == nullptr)
        return std::nullopt;
    return v->readField(offset, size);
}

// The ASSERT macros return from this helper only, so after a missing variable or a refused write
// the calling test runs on with the failure recorded.
void setField(const char *name, const sim::Guid &guid, uint32_t offset, unsigned size, uint64_t value)
{
    sim::UefiVariable *v = store().find(name, guid);
    ASSERT_NE(v, nullptr) << name;
    ASSERT_TRUE(v->writeField(offset, size, value));
}

// The status starts as not answered, so an item that leaves it alone cannot pass for a success. On
// a get, value is a marker that shows whether the item replaced it.
ItemStatus call(C_ITEM *item, bool set, uint32_t value, uint32_t operation = OPERATION_STORE)
{
    ItemStatus status{.status = STATUS_NOT_ANSWERED, .value = value, .operation = operation};
    if (set)
        item->SetItem(&status);
    else
        item->GetItem(&status);
    return status;
}

// The cast is unchecked, so build() must have run the LED chain before a slot is used.
C_RGB_LED_SWITCH_ITEM &led(RgbLedSlot slot)
{
    return *static_cast<C_RGB_LED_SWITCH_ITEM *>(g_rgbLedSlots[slot]);
}

// Boots the default board (with a test's changes to its variables, or with
// named variables removed from the profile) and runs both chains over it.
class SetupItems : public testing::Test {
  protected:
    void build(const std::function<void()> &onBoard = nullptr,
               std::initializer_list<const char *> absent = {})
    {
        itemtest::bootEdited(
            [&](sim::Json &profile) {
                for (const char *name : absent) {
                    sim::Json &vars = profile["uefiVariables"];
                    // The header has no increment: erase returns the element after the removed
                    // one, so stepping again would skip a neighbour.
                    for (auto it = vars.begin(); it != vars.end();)
                        it = (*it)["name"] == name ? vars.erase(it) : it + 1;
                }
            },
            onBoard);
        // Empties the hub before the chains run, so repeated builds in one test do not pile up
        // entries from earlier boards.
        ZlhubClear();
        RunChain(kBootChain);
        RunChain(kRgbLedChain);
    }
};

// The set ORs in bit 0 whatever value and operation say: value 0 with operation 0 still turns 0x04
// into 0x05. The last case fills the upper half of the eight-byte variable, which a 32-bit
// read-modify-write would lose.
TEST_F(SetupItems, EnterSetupSetsBitZeroOfOsIndicationsAndKeepsTheOthers)
{
    struct Case {
        uint64_t before, after;
        uint32_t value, operation;
    } cases[] = {
        {0x04, 0x05, 0, 0},
        {0x00, 0x01, 1, OPERATION_STORE},
        {0x01, 0x01, 0x1234, OPERATION_APPLY},
        {0xFFFFFFFF00000084, 0xFFFFFFFF00000085, 7, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "before " << c.before);
        build([&] { setField("OsIndications", kGlobalGuid, 0, 8, c.before); });
        ItemStatus status = call(g_bootSlots[BOOT_SLOT_ENTER_SETUP], true, c.value, c.operation);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(field("OsIndications", kGlobalGuid, 0, 8), c.after);
    }
    EXPECT_EQ(call(g_bootSlots[BOOT_SLOT_ENTER_SETUP], false, 0).status, STATUS_NOT_SUPPORTED);
}

TEST_F(SetupItems, BootOptionsReadAndStoreTheirSetupBytes)
{
    struct Case {
        BootSlot slot;
        uint32_t offset;
    } cases[] = {{BOOT_SLOT_FAST_BOOT, 2}, {BOOT_SLOT_BOOT_MODE_AFTER_G3, 0xD18}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        build([&] { setField("Setup", kSetupGuid, c.offset, 1, 1); });
        C_ITEM *item = g_bootSlots[c.slot];
        ItemStatus status = call(item, false, 0x55);
        EXPECT_EQ(status.status & ~STATUS_DEFAULT_BIT, STATUS_SUCCESS);
        EXPECT_EQ(status.value, 1u);

        // Without the store bit nothing reaches the variable.
        EXPECT_EQ(call(item, true, 0, OPERATION_APPLY).status, STATUS_SUCCESS);
        EXPECT_EQ(field("Setup", kSetupGuid, c.offset), 1u);
        EXPECT_EQ(call(item, true, 0).status, STATUS_SUCCESS);
        EXPECT_EQ(field("Setup", kSetupGuid, c.offset), 0u);
        EXPECT_EQ(call(item, false, 0x55).value, 0u);

        // A value past the labels is refused and not written; without the
        // store bit nothing is asked, and the set answers 1 as any stored
        // setting does.
        for (uint32_t bad : {2u, 0x100u, 0xFFFFFFFFu}) {
            for (uint32_t operation :
                 {OPERATION_STORE, OPERATION_STORE | OPERATION_APPLY, OPERATION_APPLY, 0u}) {
                SCOPED_TRACE(testing::Message() << "value " << bad << " operation " << operation);
                EXPECT_EQ(call(item, true, bad, operation).status,
                          operation & OPERATION_STORE ? STATUS_FAILURE : STATUS_SUCCESS);
                EXPECT_EQ(field("Setup", kSetupGuid, c.offset), 0u);
                EXPECT_EQ(call(item, false, 0x55).value, 0u);
            }
        }
    }
}

TEST_F(SetupItems, BootOptionsDescribeThemselvesWithTheirLabels)
{
    build();
    struct Case {
        BootSlot slot;
        ItemId id;
        const char *name, *label0, *label1;
    } cases[] = {{BOOT_SLOT_FAST_BOOT, 0x10080003, "Fast Boot", "Disabled", "Auto"},
                 {BOOT_SLOT_BOOT_MODE_AFTER_G3, 0x10080004, "Boot mode afer G3", "Normal Boot", "Fast Boot"}};
    for (const Case &c : cases) {
        ItemDescriptor d{};
        g_bootSlots[c.slot]->Describe(&d);
        EXPECT_EQ(d.id, c.id);
        EXPECT_STREQ(d.name, c.name);
        EXPECT_EQ(d.count, 2);
        // Stops the test here, since the next lines index the label array.
        ASSERT_NE(d.optionLabels, nullptr);
        EXPECT_STREQ(d.optionLabels[0], c.label0);
        EXPECT_STREQ(d.optionLabels[1], c.label1);
    }
    ItemDescriptor d{};
    g_bootSlots[BOOT_SLOT_ENTER_SETUP]->Describe(&d);
    EXPECT_STREQ(d.name, "Enter Bios Setting");
    EXPECT_EQ(d.step, 1);
    EXPECT_EQ(d.count, 2);
}

// Each stored setting's value and flag, and the setting a set of 0 and of 1
// then stores (the flag as the get left it).
TEST_F(SetupItems, LedSwitchDecodesAndEncodesTheStoredSetting)
{
    // The flag picks which pair of settings a set uses: with flag 0, off is 1 and on is 2; with
    // flag 1, off is 3 and on is 0. A stored 3 therefore reads as off with flag 1, stays 3 when
    // set off, and becomes 0 when set on.
    struct Case {
        uint8_t stored;
        uint32_t value, flag;
        uint8_t afterOff, afterOn;
    } cases[] = {{0, 1, 1, 3, 0}, {1, 0, 0, 1, 2}, {2, 1, 0, 1, 2}, {3, 0, 1, 3, 0}};
    for (const Case &c : cases) {
        for (RgbLedSlot slot : {RGB_LED_SLOT_S0_SWITCH, RGB_LED_SLOT_S5_SWITCH}) {
            uint32_t offset = slot == RGB_LED_SLOT_S0_SWITCH ? 3 : 4;
            // The two switches sit at offsets 3 and 4, so 7 minus one gives the other. That byte
            // is filled with 0x5A to show that a set leaves its neighbour alone.
            uint32_t other = 7 - offset;
            SCOPED_TRACE(testing::Message() << "stored " << int(c.stored) << " slot " << slot);
            build([&] {
                setField("SetupLedData", kSetupGuid, offset, 1, c.stored);
                setField("SetupLedData", kSetupGuid, other, 1, 0x5A);
            });
            EXPECT_EQ(led(slot).StoredSetting(), c.stored);
            // Construction has read the setting but not derived the flag from it; that happens in
            // the get below.
            EXPECT_EQ(led(slot).CompanionFlag(), 0u);
            ItemStatus status = call(&led(slot), false, 0x77);
            EXPECT_EQ(status.status, STATUS_SUCCESS);
            EXPECT_EQ(status.value, c.value);
            EXPECT_EQ(led(slot).CompanionFlag(), c.flag);

            // Operation 0 still stores, unlike the boot options, which write only with the store
            // bit.
            EXPECT_EQ(call(&led(slot), true, 0, 0).status, STATUS_SUCCESS);
            EXPECT_EQ(field("SetupLedData", kSetupGuid, offset), c.afterOff);
            EXPECT_EQ(led(slot).StoredSetting(), c.afterOff);
            // The flag changes only at the next get.
            EXPECT_EQ(led(slot).CompanionFlag(), c.flag);
            EXPECT_EQ(call(&led(slot), true, 1).status, STATUS_SUCCESS);
            EXPECT_EQ(field("SetupLedData", kSetupGuid, offset), c.afterOn);
            EXPECT_EQ(field("SetupLedData", kSetupGuid, other), 0x5Au);
        }
    }
}

TEST_F(SetupItems, LedSwitchSetBeforeAnyGetUsesTheFlagOfConstruction)
{
    build([] { setField("SetupLedData", kSetupGuid, 3, 1, 0); });
    // After a get, the stored 0 would have raised the flag and on would store 0 again. Without one
    // the flag is still 0, so on is encoded as 2.
    EXPECT_EQ(call(&led(RGB_LED_SLOT_S0_SWITCH), true, 1).status, STATUS_SUCCESS);
    EXPECT_EQ(field("SetupLedData", kSetupGuid, 3), 2u);
}

TEST_F(SetupItems, LedSwitchRefusesValuesOutsideOffAndOn)
{
    build();
    // 0x100 and 0x101 end in the valid bytes 0 and 1, so they catch a check made on the low byte
    // alone. The 2 expected below is what the default board stores for this switch.
    for (uint32_t bad : {2u, 3u, 0x100u, 0x101u}) {
        EXPECT_EQ(call(&led(RGB_LED_SLOT_S5_SWITCH), true, bad).status, STATUS_FAILURE) << bad;
        EXPECT_EQ(field("SetupLedData", kSetupGuid, 4), 2u);
        EXPECT_EQ(led(RGB_LED_SLOT_S5_SWITCH).StoredSetting(), 2u);
    }
}

// A setting the BIOS does not define leaves the host's value as it was.
TEST_F(SetupItems, LedSwitchWithAnUndefinedSettingLeavesTheValue)
{
    build([] { setField("SetupLedData", kSetupGuid, 3, 1, 9); });
    ItemStatus status = call(&led(RGB_LED_SLOT_S0_SWITCH), false, 0x77);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(status.value, 0x77u);
    EXPECT_EQ(led(RGB_LED_SLOT_S0_SWITCH).CompanionFlag(), 0u);
}

// A set whose request cannot reach the BIOS mailbox (its mapping refused)
// answers failure and changes nothing: neither the variable nor the LED
// switch's stored setting. With the mailbox back the same set succeeds.
TEST_F(SetupItems, SetsThatCannotReachTheMailboxAnswerFailure)
{
    struct Case {
        const char *name;
        std::function<C_ITEM *()> item;
        uint32_t value;
        const char *variable;
        const sim::Guid &guid;
        uint32_t offset;
        uint64_t before, after;
    } cases[] = {
        {"Enter Bios Setting", [] { return g_bootSlots[BOOT_SLOT_ENTER_SETUP]; }, 1, "OsIndications",
         kGlobalGuid, 0, 0x04, 0x05},
        {"RGB LED S0 Switch", [] { return g_rgbLedSlots[RGB_LED_SLOT_S0_SWITCH]; }, 0, "SetupLedData",
         kSetupGuid, 3, 2, 1},
        {"RGB LED S5 Switch", [] { return g_rgbLedSlots[RGB_LED_SLOT_S5_SWITCH]; }, 1, "SetupLedData",
         kSetupGuid, 4, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        build([&] { setField(c.variable, c.guid, c.offset, 1, c.before); });
        C_ITEM *item = c.item();
        const uint64_t mailbox = std::stoull(
            sim::Json::parse(sim::defaultProfileText())["variableMailbox"]["address"].get<std::string>(),
            nullptr, 16);
        sim::board().faults().add(sim::FaultRule::always(sim::FaultOperation::Map).on(mailbox));
        EXPECT_EQ(call(item, true, c.value).status, STATUS_FAILURE);
        EXPECT_EQ(field(c.variable, c.guid, c.offset), c.before);
        if (item != g_bootSlots[BOOT_SLOT_ENTER_SETUP]) {
            EXPECT_EQ(static_cast<C_RGB_LED_SWITCH_ITEM *>(item)->StoredSetting(), c.before);
        }

        sim::board().faults().clear();
        EXPECT_EQ(call(item, true, c.value).status, STATUS_SUCCESS);
        EXPECT_EQ(field(c.variable, c.guid, c.offset), c.after);
    }
}

// On the board where every access fails (no ACPI tables, Super I/O or BIOS
// mailbox, every mapping refused) no set of these groups writes what it is
// asked to, and each says so through its entry. (The two boot options answer
// as the stored-setting class they are, whose failed write is its own.)
TEST(SetupItemsOnTheFailingBoard, EverySetThatWritesNothingAnswersFailure)
{
    sim::bootFromFile(std::string(ZL_SIM_PROFILE_DIR) + "/all-failing.json");
    ZlhubClear();
    RunChain(kBootChain);
    RunChain(kWatchdogChain);
    RunChain(kRgbLedChain);
    const std::vector<itemtest::RegisteredItem> items = itemtest::registeredItems();
    const struct {
        ItemId id;
        const char *name;
    } cases[] = {{0x10070002, "Enter Bios Setting"},
                 {0x11060007, "Watch Dog Timer"},
                 {0x13060040, "RGB LED S0 Switch"},
                 {0x13060044, "RGB LED S5 Switch"}};
    for (const auto &c : cases) {
        const itemtest::RegisteredItem *item = itemtest::findRegistered(items, c.id);
        ASSERT_NE(item, nullptr) << c.name;
        for (uint32_t value : {0u, 1u}) {
            ItemStatus status{.value = value, .operation = OPERATION_STORE | OPERATION_APPLY};
            item->set(&status);
            EXPECT_EQ(status.status, STATUS_FAILURE) << c.name << " set to " << value;
        }
    }
}

// Without the variables the mailbox answers 0: the items still answer and
// nothing is created.
TEST_F(SetupItems, MissingVariablesAreReadAsZero)
{
    build(nullptr, {"OsIndications", "SetupLedData", "Setup"});
    // The set reports success although there is no variable to change, so the status alone does
    // not prove that anything was stored.
    EXPECT_EQ(call(g_bootSlots[BOOT_SLOT_ENTER_SETUP], true, 1).status, STATUS_SUCCESS);
    EXPECT_EQ(store().find("OsIndications", kGlobalGuid), nullptr);

    ItemStatus fast = call(g_bootSlots[BOOT_SLOT_FAST_BOOT], false, 0x55);
    EXPECT_EQ(fast.status & ~STATUS_DEFAULT_BIT, STATUS_SUCCESS);
    EXPECT_EQ(fast.value, 0u);
    EXPECT_EQ(call(g_bootSlots[BOOT_SLOT_FAST_BOOT], true, 1).status, STATUS_SUCCESS);

    EXPECT_EQ(led(RGB_LED_SLOT_S0_SWITCH).StoredSetting(), 0u);
    // A setting read as 0 decodes to on, so a missing variable shows the LED as lit and not as
    // off.
    EXPECT_EQ(call(&led(RGB_LED_SLOT_S0_SWITCH), false, 0).value, 1u);
    EXPECT_EQ(call(&led(RGB_LED_SLOT_S0_SWITCH), true, 0).status, STATUS_SUCCESS);
    EXPECT_EQ(store().find("SetupLedData", kSetupGuid), nullptr);
}

} // namespace
