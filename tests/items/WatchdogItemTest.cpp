// "Watch Dog Timer" over the simulated board: the Super I/O registers its set
// programs, the watchdog it arms counting down on the board's clock and
// resetting the board, and a board without the chip.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "EditedBoard.h"
#include "RegisteredItems.h"
#include "items/setup/watchdog_chain.h"
#include "sim/core/Board.h"
#include "sim/devices/SuperIo.h"
#include "sim/firmware/GlobalLockFirmware.h"
#include "sim/standins/BoardInstance.h"
#include "zlsim/hub_registry.h"

namespace {

using sim::SuperIo;

constexpr uint64_t kSecond = 1000000;

SuperIo &chip()
{
    return sim::board().component<SuperIo>(SuperIo::kComponentName);
}

uint8_t reg(uint8_t device, uint8_t index)
{
    return *chip().configRegister(device, index);
}

// The item's set and get as the host calls them, through the entries the
// chain registered for 0x11060007.
itemtest::RegisteredItem watchdogEntries()
{
    const std::vector<itemtest::RegisteredItem> items = itemtest::registeredItems();
    if (const itemtest::RegisteredItem *item = itemtest::findRegistered(items, 0x11060007))
        return *item;
    ADD_FAILURE() << "Watch Dog Timer not registered";
    return {};
}

ItemStatus set(uint32_t value, uint32_t operation = OPERATION_STORE)
{
    ItemStatus status{.status = STATUS_NOT_ANSWERED, .value = value, .operation = operation};
    watchdogEntries().set(&status);
    return status;
}

class WatchdogItem : public testing::Test {
  protected:
    void build(const itemtest::Edit &edit = nullptr, const std::function<void()> &onBoard = nullptr)
    {
        itemtest::bootEdited(edit, onBoard);
        ZlhubClear();
        RunChain(kWatchdogChain);
    }
    void advance(uint64_t micros) { sim::board().clock().advance(micros); }
};

TEST_F(WatchdogItem, DescribesItselfAndAnswersNotSupportedOnAGet)
{
    build();
    itemtest::RegisteredItem e = watchdogEntries();
    ASSERT_NE(e.get, nullptr);
    // As its describe entry gave it.
    const ItemDescriptor &d = e.descriptor;
    EXPECT_STREQ(d.name, "Watch Dog Timer");
    EXPECT_EQ(d.flags, ITEM_FLAG_CATALOGUE);
    EXPECT_EQ(d.count, 0);
    ItemStatus status{.value = 0x77};
    EXPECT_EQ(e.get(&status), &status);
    EXPECT_EQ(status.status, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(status.value, 0x77u);
}

// The low byte of the value is the count; the registers' other bits stay,
// and the operation is not looked at.
TEST_F(WatchdogItem, SetProgramsTheUnitTheEnableAndTheCount)
{
    struct Case {
        uint32_t value, operation;
        uint8_t control, activate, count;
        bool running;
    } cases[] = {
        {0, OPERATION_STORE, 0xE7, 0x82, 0x00, false},
        {0x100, OPERATION_STORE, 0xE7, 0x82, 0x00, false},
        {30, 0, 0xEF, 0x92, 30, true},
        {0x1FF, OPERATION_APPLY, 0xEF, 0x92, 0xFF, true},
        {0xFFFFFF01, OPERATION_STORE | OPERATION_APPLY, 0xEF, 0x92, 0x01, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "value " << c.value);
        build(nullptr, [] {
            chip().setConfigRegister(0x0D, 0xF0, 0xFF);
            chip().setConfigRegister(0x08, 0x30, 0x82);
            chip().setConfigRegister(0x08, 0xF9, 0x55);
        });
        EXPECT_EQ(set(c.value, c.operation).status, STATUS_SUCCESS);
        EXPECT_EQ(reg(0x0D, 0xF0), c.control);
        EXPECT_EQ(reg(0x08, 0x30), c.activate);
        EXPECT_EQ(reg(0x08, 0xF9), c.count);
        EXPECT_EQ(chip().watchdog().running, c.running);
        EXPECT_FALSE(chip().inConfigMode()) << "every cycle leaves configuration mode";
    }
}

// Nothing of the plug-in restarts: the reset shows in the board's count and
// in the chip's registers, and the item can arm the watchdog again.
TEST_F(WatchdogItem, ArmedWatchdogResetsTheBoardWhenItsSecondsRunOut)
{
    build();
    EXPECT_EQ(set(3).status, STATUS_SUCCESS);
    advance(2 * kSecond);
    EXPECT_EQ(reg(0x08, 0xF9), 1);
    EXPECT_EQ(sim::board().resetCount(), 0u);
    advance(kSecond);
    EXPECT_EQ(sim::board().resetCount(), 1u);
    EXPECT_EQ(reg(0x08, 0x30), 0x00);
    EXPECT_EQ(reg(0x0D, 0xF0), 0x00);
    EXPECT_FALSE(chip().watchdog().running);

    // Stopped in time, it never fires.
    EXPECT_EQ(set(2).status, STATUS_SUCCESS);
    advance(kSecond);
    EXPECT_EQ(set(0).status, STATUS_SUCCESS);
    advance(60 * kSecond);
    EXPECT_EQ(sim::board().resetCount(), 1u);
}

// The firmware, holding the global lock, uses the chip between any two of
// the item's port accesses and takes its configuration mode from under it:
// no write takes, and the set says so. Once the firmware lets go the same set
// arms the watchdog.
TEST_F(WatchdogItem, SetThatTheFirmwareKeepsFromTheChipAnswersFailure)
{
    for (uint32_t value : {30u, 0xFFu, 0u}) {
        SCOPED_TRACE(value);
        build();
        sim::GlobalLockFirmware &firmware =
            sim::board().component<sim::GlobalLockFirmware>(sim::GlobalLockFirmware::kComponentName);
        firmware.acquire(sim::GlobalLockFirmware::kForever);
        EXPECT_EQ(set(value).status, STATUS_FAILURE);
        EXPECT_EQ(reg(0x0D, 0xF0), 0x00);
        EXPECT_EQ(reg(0x08, 0x30), 0x00);
        EXPECT_EQ(reg(0x08, 0xF9), 0x00);
        EXPECT_FALSE(chip().watchdog().running);
        EXPECT_GT(chip().firmwareCycles(), 0u);

        firmware.release();
        EXPECT_EQ(set(value).status, STATUS_SUCCESS);
        EXPECT_EQ(reg(0x08, 0xF9), value);
        EXPECT_EQ(chip().watchdog().running, value != 0);
    }
}

// Without the chip nothing is written, and the set says so.
TEST_F(WatchdogItem, BoardWithoutTheSuperIoAnswersFailureAndIsNeverReset)
{
    std::ifstream in(std::string(ZL_SIM_PROFILE_DIR) + "/no-superio.json");
    std::stringstream text;
    text << in.rdbuf();
    sim::boot(sim::Json::parse(text.str()), "no-superio.json");
    ASSERT_EQ(sim::board().find<SuperIo>(SuperIo::kComponentName), nullptr);
    ZlhubClear();
    RunChain(kWatchdogChain);

    for (uint32_t value : {5u, 0u, 1u, 0xFFu}) {
        EXPECT_EQ(set(value).status, STATUS_FAILURE) << value;
        ItemStatus status{};
        watchdogEntries().get(&status);
        EXPECT_EQ(status.status, STATUS_NOT_SUPPORTED);
    }
    advance(120 * kSecond);
    EXPECT_EQ(sim::board().resetCount(), 0u);
}

} // namespace
