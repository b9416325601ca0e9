// The whole catalogue on a board where every access the plug-in makes fails
// (sim/profiles/all-failing.json: no ACPI tables, no Super I/O, no SMBus
// controller, no BIOS mailbox, an overclocking mailbox busy for ever, every
// physical mapping refused). The plug-in must still load and register, and
// every item must answer its get and set, each call within the board time
// its bounded lock and mailbox waits allow.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "RegisteredItems.h"
#include "framework/items.h"
#include "sim/standins/BoardInstance.h"
#include "zlsim/hub_registry.h"

namespace {

using itemtest::RegisteredItem;

struct SlowestCall {
    uint64_t micros = 0;
    ItemId id = 0;
    const char *operation = "";
};

// The longest a single call may keep the board: the first package power
// sample sleeps one second, a lock or a mailbox given up after its bounded
// tries takes a few seconds at most. A call that spins without bound would
// not come back at all.
constexpr uint64_t kLongestCallMicros = 5'000'000;

TEST(FailingBoard, EveryItemAnswersItsGetAndSetWithinItsBoundedWaits)
{
    sim::bootFromFile(std::string(ZL_SIM_PROFILE_DIR) + "/all-failing.json");
    ZlhubClear();
    RunStartupChains();

    const std::vector<RegisteredItem> items = itemtest::registeredItems();
    ASSERT_EQ(items.size(), ZlhubCount());
    // The board's absence hides items, but the general items and the group
    // headers at least are there.
    ASSERT_GE(items.size(), 10u);

    sim::Clock &clock = sim::board().clock();
    SlowestCall slowest;
    auto timed = [&](const RegisteredItem &item, ItemEntry entry, const char *operation, ItemStatus *status) {
        uint64_t before = clock.now();
        ItemStatus *answer = entry(status);
        uint64_t took = clock.now() - before;
        EXPECT_EQ(answer, status) << std::hex << item.descriptor.id << " " << operation;
        const int32_t answered = status->status;
        EXPECT_TRUE(answered == STATUS_FAILURE || answered == STATUS_SUCCESS ||
                    answered == STATUS_NOT_SUPPORTED || answered == (STATUS_SUCCESS | STATUS_DEFAULT_BIT) ||
                    answered == STATUS_DATA_TOO_SMALL)
            << std::hex << item.descriptor.id << " " << operation << " answered " << std::dec << answered;
        EXPECT_LE(took, kLongestCallMicros) << std::hex << item.descriptor.id << " " << operation;
        if (took > slowest.micros)
            slowest = {took, item.descriptor.id, operation};
    };

    // A data area as large as any item's record, for the items that hand one
    // over or read one.
    uint8_t area[512] = {};
    for (const RegisteredItem &item : items) {
        ItemStatus get{.dataSize = sizeof area, .data = area};
        timed(item, item.get, "get", &get);
        // Write back what was read, saved and applied, then the first value
        // of the range.
        ItemStatus set{.value = get.value, .operation = 3, .dataSize = sizeof area, .data = area};
        timed(item, item.set, "set", &set);
        ItemStatus first{.value = 0, .operation = 3, .dataSize = sizeof area, .data = area};
        timed(item, item.set, "set", &first);
    }
    std::printf("[ figures  ] %zu items registered; slowest call: %s of %08X, %.3f ms of board time\n",
                items.size(), slowest.operation, slowest.id, slowest.micros / 1000.0);
}

} // namespace
