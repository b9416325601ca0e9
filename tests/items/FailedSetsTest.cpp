// Every set that takes an item's value on a board where every access the
// plug-in makes fails (sim/profiles/all-failing.json) answers failure: the
// BIOS mailbox, the SMBus, the Super I/O and physical memory are all out of
// reach, so nothing the set was asked to write is written. The only sets that
// still succeed there are those whose state lives in the plug-in and those
// that ask for no write at all.
//
// Each item gets the same in-range request on both boards: value 0 (the
// first index of every range) and, for the items that read a data area, the
// record a get of the default board hands back, or a list naming one in-range
// sub-value. The default board must take that request, so that a failure on
// the failing board is the board's and not a refused value.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "RegisteredItems.h"
#include "framework/items.h"
#include "items/cpu/internal_voltage.h"
#include "items/cpu/ratio_items.h"
#include "items/fan/fan_source.h"
#include "sim/standins/BoardInstance.h"
#include "zlsim/hub_registry.h"

namespace {

using itemtest::RegisteredItem;

// Sets whose state lives in the plug-in: they ask nothing of the board.
const std::set<ItemId> kPluginState = {
    0x030600F0, // Physical performance core select: the group the P-core ratio item works on
    0x030600F5, // Physical efficient core select: the group the E-core ratio item works on
    0x03060013, // Performance Core Ratio: with group 0 selected a set only stages the ratio
    0x03060015, // Efficient Core Ratio: likewise; the commits are tested below
    0x030E0019, // does pmic exist: a module selection kept in the item, as pmic select
    0x030E001A, // pmic select: the module the PMIC items work on
    0x0B060001, // System Performance: the value is kept in the item and nowhere else
};

// Sets that ask for no write on any board: the items describe or measure,
// and their set answers success having nothing to store.
const std::set<ItemId> kNoWriteAsked = {
    0x03010011, // BCLK Frequency: marked fixed; describes the base clock only
    0x0B060082, // PPT Value[W]: the measured package power
    0x0B060083, // PPT PS Flag: which limits are in force, as read from the processor
};

// Sets refused on every board, the default one too.
const std::set<ItemId> kRefusedOnEveryBoard = {
    DEFAULT_PCORE_RATIO_ITEM, // the BIOS's own default ratios: its set gives no answer
};

bool succeeded(int32_t status)
{
    return status == STATUS_SUCCESS || status == (STATUS_SUCCESS | STATUS_DEFAULT_BIT);
}

bool isCpuVoltageItem(ItemId id)
{
    return id == 0x030D0012 || id == 0x030D0022 || id == 0x030D0026 || id == 0x030D0028;
}

// The in-range request for one item: value 0 with a data area.
struct Request {
    uint32_t value = 0;
    std::vector<uint8_t> area;
    uint32_t dataSize = 0;
};

constexpr size_t kAreaBytes = 512;

Request requestFor(const RegisteredItem &item)
{
    Request request;
    request.area.assign(kAreaBytes, 0);
    if (isCpuVoltageItem(item.descriptor.id)) {
        // The CPU voltage items take a list of key and value pairs: mode 0.
        const uint32_t list[] = {VOLTAGE_KEY_MODE, 0, VOLTAGE_KEY_END};
        std::memcpy(request.area.data(), list, sizeof list);
        request.dataSize = sizeof list;
        return request;
    }
    if (item.descriptor.id == FAN_MULTI_SOURCE_ITEM) {
        // The record a get hands back names fan 0, which has no header to
        // program: fan 2 following the CPU temperature asks for registers.
        const uint32_t list[] = {2, CPU_TEMPERATURE_SOURCE, 0xFFFFFFFF};
        std::memcpy(request.area.data(), list, sizeof list);
        request.dataSize = sizeof list;
        return request;
    }
    // What a get hands back is a record the item's set takes.
    ItemStatus get{.dataSize = kAreaBytes, .data = request.area.data()};
    item.get(&get);
    request.dataSize = get.dataSize <= kAreaBytes ? get.dataSize : kAreaBytes;
    return request;
}

int32_t sendSet(const RegisteredItem &item, Request request)
{
    ItemStatus set{.value = request.value,
                   .operation = OPERATION_STORE | OPERATION_APPLY,
                   .dataSize = request.dataSize,
                   .data = request.area.data()};
    item.set(&set);
    return set.status;
}

void bootFailingBoard()
{
    sim::bootFromFile(std::string(ZL_SIM_PROFILE_DIR) + "/all-failing.json");
    ZlhubClear();
    RunStartupChains();
}

TEST(FailedSets, EverySetThatWritesNothingOnTheFailingBoardAnswersFailure)
{
    // The requests, and what the default board answers them.
    sim::bootDefault();
    ZlhubClear();
    RunStartupChains();
    std::map<ItemId, Request> requests;
    std::map<ItemId, int32_t> defaultAnswers;
    for (const RegisteredItem &item : itemtest::registeredItems())
        requests[item.descriptor.id] = requestFor(item);
    for (const RegisteredItem &item : itemtest::registeredItems())
        defaultAnswers[item.descriptor.id] = sendSet(item, requests[item.descriptor.id]);

    bootFailingBoard();
    const std::vector<RegisteredItem> items = itemtest::registeredItems();
    ASSERT_GE(items.size(), 100u);
    std::set<ItemId> takingSets;
    size_t answeredSuccess = 0;
    for (const RegisteredItem &item : items) {
        const ItemId id = item.descriptor.id;
        SCOPED_TRACE(testing::Message()
                     << std::hex << id << " " << (item.descriptor.name ? item.descriptor.name : ""));
        ASSERT_TRUE(requests.count(id)) << "registered on the failing board only";
        const int32_t onDefault = defaultAnswers[id];
        if (onDefault == STATUS_NOT_SUPPORTED)
            continue;
        takingSets.insert(id);
        if (kRefusedOnEveryBoard.count(id) == 0) {
            EXPECT_TRUE(succeeded(onDefault)) << "the default board refused the request: " << onDefault;
        }

        const int32_t answer = sendSet(item, requests[id]);
        if (succeeded(answer))
            answeredSuccess++;
        if (kPluginState.count(id) || kNoWriteAsked.count(id)) {
            EXPECT_TRUE(succeeded(answer)) << "asks nothing of the board, yet answered " << answer;
            continue;
        }
        EXPECT_EQ(answer, STATUS_FAILURE) << "wrote nothing, yet answered " << answer;
    }
    std::printf("[ figures  ] %zu of %zu items taking a set answered success on the failing board\n",
                answeredSuccess, takingSets.size());

    // Every listed item is one that takes a set there, so that no list keeps
    // an item that is gone or changed.
    for (const std::set<ItemId> *list : {&kPluginState, &kNoWriteAsked, &kRefusedOnEveryBoard})
        for (ItemId id : *list)
            EXPECT_TRUE(takingSets.count(id)) << std::hex << id << " is listed but takes no set";
}

// A ratio commit writes the staged ratios into the BIOS's overclocking
// settings: on the failing board none of them is stored, and the commit
// answers failure, whether it follows saves (store) or an apply after saves.
TEST(FailedSets, RatioCommitsToTheSettingsAnswerFailureWhenNothingIsStored)
{
    struct Case {
        const char *what;
        ItemId select;
        ItemId ratio;
        uint32_t commitOperation;
    };
    for (const Case &c :
         {Case{"P-core save commit", PCORE_SELECT_ITEM, PCORE_RATIO_ITEM, OPERATION_STORE},
          Case{"E-core save commit", ECORE_SELECT_ITEM, ECORE_RATIO_ITEM, OPERATION_STORE},
          Case{"P-core apply after saves", PCORE_SELECT_ITEM, PCORE_RATIO_ITEM, OPERATION_APPLY}}) {
        SCOPED_TRACE(c.what);
        bootFailingBoard();
        const std::vector<RegisteredItem> items = itemtest::registeredItems();
        const RegisteredItem *select = itemtest::findRegistered(items, c.select);
        const RegisteredItem *ratio = itemtest::findRegistered(items, c.ratio);
        ASSERT_NE(select, nullptr);
        ASSERT_NE(ratio, nullptr);
        auto set = [](const RegisteredItem *item, uint32_t value, uint32_t operation) {
            ItemStatus status{.value = value, .operation = operation};
            item->set(&status);
            return status.status;
        };
        ASSERT_EQ(set(select, 0, OPERATION_STORE), STATUS_SUCCESS);
        // Staging a save keeps the ratio in the plug-in.
        ASSERT_EQ(set(ratio, 1, OPERATION_STORE), STATUS_SUCCESS);
        ASSERT_EQ(set(select, CORE_SELECT_ALL, OPERATION_STORE), STATUS_SUCCESS);
        EXPECT_EQ(set(ratio, 0, c.commitOperation), STATUS_FAILURE);
    }
}

} // namespace
