// The start-up chains: the catalogue's tables themselves and what the host
// receives when they run.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/items.h"
#include "zlsim/control.h"
#include "zlsim/hub_registry.h"

namespace {

// What each chain builds once the catalogue is complete: its group, the
// registering links and the internal objects.
struct ChainShape {
    int group; // -1: an empty chain
    uint32_t registering;
    uint32_t internal;
};
constexpr ChainShape kShapes[STARTUP_CHAIN_COUNT] = {
    {0x00, 6, 0},   {0x03, 34, 33}, {0x04, 22, 16}, {-1, 0, 0},   {0x06, 17, 0}, {0x09, 3, 0},
    {0x0B, 24, 10}, {0x0E, 4, 0},   {0x10, 4, 0},   {0x11, 2, 0}, {0x13, 2, 0},  {-1, 0, 0},
};

TEST(CatalogueTables, EveryLinkBelongsToItsChainsGroupAndIdsAreUnique)
{
    std::set<ItemId> ids;
    for (uint32_t c = 0; c < STARTUP_CHAIN_COUNT; c++) {
        const Chain *chain = kStartupChains[c];
        const ChainShape &shape = kShapes[c];
        if (shape.group < 0) {
            EXPECT_EQ(chain, nullptr) << "chain " << c + 1 << " is an empty chain";
            continue;
        }
        ASSERT_NE(chain, nullptr) << "chain " << c + 1;
        uint32_t registering = 0, internal = 0;
        std::set<C_ITEM **> slots;
        for (uint32_t i = 0; i < chain->count; i++) {
            const ChainLink &link = chain->links[i];
            EXPECT_EQ(ItemGroup(link.descriptor.id), static_cast<uint32_t>(shape.group))
                << std::hex << "item " << link.descriptor.id << " in chain " << std::dec << c + 1;
            EXPECT_TRUE(ids.insert(link.descriptor.id).second)
                << std::hex << "duplicate id " << link.descriptor.id;
            EXPECT_TRUE(slots.insert(link.slot).second) << "two links share a slot in chain " << c + 1;
            EXPECT_NE(link.build, nullptr);
            EXPECT_GE(link.objectSize, sizeof(C_ITEM));
            bool hasEntries = link.entries.describe != nullptr;
            EXPECT_EQ(hasEntries, link.entries.get != nullptr);
            EXPECT_EQ(hasEntries, link.entries.set != nullptr);
            (hasEntries ? registering : internal)++;
            if (!hasEntries) {
                // Internal objects are keyed by id alone.
                EXPECT_EQ(link.descriptor.name, nullptr);
                EXPECT_EQ(link.descriptor.flags, 0u);
            }
        }
        EXPECT_LE(registering, shape.registering) << "chain " << c + 1;
        EXPECT_LE(internal, shape.internal) << "chain " << c + 1;
        // Every chain but the RGB LED chain opens with its group's header.
        if (shape.group != 0x13) {
            ASSERT_GT(chain->count, 0u);
            EXPECT_EQ(chain->links[0].descriptor.id, static_cast<uint32_t>(shape.group) << 24 | 0x0600A0);
        }
    }
    // The general items are complete.
    EXPECT_EQ(kStartupChains[0]->count, 6u);
}

struct Registered {
    ItemDescriptor descriptor;
    ItemEntry get;
    ItemEntry set;
};

class Catalogue : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        ZlhubClear();
        s_firstTrace = ZlsimTraceCount();
        RunStartupChains();
        for (uint32_t i = 0; i < ZlhubCount(); i++) {
            DescribeEntry describe;
            Registered r{};
            ASSERT_EQ(ZlhubEntryAt(i, &describe, &r.get, &r.set), 1);
            describe(&r.descriptor);
            s_items.push_back(r);
        }
    }

    static const Registered &item(ItemId id)
    {
        for (const Registered &r : s_items) {
            if (r.descriptor.id == id)
                return r;
        }
        ADD_FAILURE() << std::hex << "item " << id << " not registered";
        return s_items.front();
    }

    static inline std::vector<Registered> s_items;
    static inline uint32_t s_firstTrace;
};

TEST_F(Catalogue, RegistersTheGeneralItemsAndGroupHeadersInChainOrder)
{
    std::vector<ItemId> ids;
    for (const Registered &r : s_items)
        ids.push_back(r.descriptor.id);
    EXPECT_EQ(
        ids,
        (std::vector<ItemId>{
            0x000600A0, 0x00060001, 0x00060008, 0x00060009, 0x00070005, 0x0006000C, 0x030600A0, 0x03010011,
            0x03010060, 0x030600F0, 0x030600F5, 0x030600F9, 0x03060013, 0x03060015, 0x030600FD, 0x03060F0A,
            0x030D0012, 0x030D0022, 0x030D0026, 0x030D0028, 0x03020027, 0x0302001B, 0x03020034, 0x03020035,
            0x03020036, 0x03020037, 0x03020038, 0x03020039, 0x03020061, 0x030E0010, 0x030E0014, 0x030E0016,
            0x030E0017, 0x030E0018, 0x030E0020, 0x030E0021, 0x030E0023, 0x030E0025, 0x030E0019, 0x030E001A,
            0x040600A0, 0x04070010, 0x04070070, 0x04070060, 0x04070050, 0x04070030, 0x04070040, 0x04060018,
            0x04070078, 0x04070068, 0x04070058, 0x04070038, 0x04070048, 0x040D001D, 0x040D007D, 0x040D006D,
            0x040D005D, 0x040D004D, 0x04060022, 0x040D002B, 0x0406002C, 0x0406002D, 0x060600A0, 0x06030012,
            0x06030015, 0x06030020, 0x06030021, 0x06040013, 0x06040050, 0x06040051, 0x06040059, 0x0604005D,
            0x0604005E, 0x0604005F, 0x06020011, 0x06020080, 0x06020081, 0x06020082, 0x06020083, 0x090600A0,
            0x09060001, 0x09080000, 0x0B0600A0, 0x0B060001, 0x0B070060, 0x0B070061, 0x0B070062, 0x0B070063,
            0x0B070064, 0x0B070065, 0x0B070066, 0x0B070067, 0x0B070068, 0x0B070069, 0x0B070070, 0x0B070071,
            0x0B070072, 0x0B070073, 0x0B070074, 0x0B070075, 0x0B060055, 0x0B060080, 0x0B060081, 0x0B060082,
            0x0B060083, 0x0E0600A0, 0x0E080020, 0x0E080026, 0x0E08002A, 0x100600A0, 0x10070002, 0x10080003,
            0x10080004, 0x110600A0, 0x11060007, 0x13060040, 0x13060044}));

    // General items and group headers are fixed.
    for (const Registered &r : s_items) {
        if (ItemGroup(r.descriptor.id) == 0 || ItemIndex(r.descriptor.id) == 0x00A0) {
            EXPECT_EQ(r.descriptor.flags, ITEM_FLAG_FIXED) << std::hex << r.descriptor.id;
        }
        // Only the option items (the overclocking mode, the VRM and boot groups) carry labels.
        if (ItemKind(r.descriptor.id) != 0x08) {
            EXPECT_EQ(r.descriptor.optionLabels, nullptr) << std::hex << r.descriptor.id;
        }
    }
    // The VRM options: no flags, their count of labels, the two load lines sharing theirs.
    struct Options {
        ItemId id;
        const char *name;
        int32_t count;
        const char *first, *last;
    } options[] = {{0x0E080020, "CPU Load-line Calibration", 7, "Level 1", "Level 7"},
                   {0x0E080026, "CPU Power Phase Control", 2, "Standard", "Extreme"},
                   {0x0E08002A, "CPU Graphics Load-line Calibration", 7, "Level 1", "Level 7"}};
    for (const Options &o : options) {
        const ItemDescriptor &d = item(o.id).descriptor;
        EXPECT_STREQ(d.name, o.name);
        EXPECT_EQ(d.flags, 0u) << std::hex << o.id;
        EXPECT_EQ(d.count, o.count);
        EXPECT_EQ(d.step, 0);
        ASSERT_NE(d.optionLabels, nullptr);
        EXPECT_STREQ(d.optionLabels[0], o.first);
        EXPECT_STREQ(d.optionLabels[o.count - 1], o.last);
    }
    EXPECT_EQ(item(0x0E080020).descriptor.optionLabels, item(0x0E08002A).descriptor.optionLabels);
    EXPECT_STREQ(item(0x10080004).descriptor.name, "Boot mode afer G3");
    ASSERT_NE(item(0x10080003).descriptor.optionLabels, nullptr);
    EXPECT_STREQ(item(0x10080003).descriptor.optionLabels[1], "Auto");
    ASSERT_NE(item(0x09080000).descriptor.optionLabels, nullptr);
    EXPECT_EQ(item(0x09080000).descriptor.optionLabels[2], nullptr);
    EXPECT_STREQ(item(0x09080000).descriptor.optionLabels[5], "Memory EPP");
    EXPECT_EQ(item(0x040600A0).descriptor.name, nullptr);
    EXPECT_EQ(item(0x0006000C).descriptor.name, nullptr);
    EXPECT_STREQ(item(0x00070005).descriptor.name, "New CPU Installed");
    EXPECT_EQ(item(0x00070005).descriptor.step, 1);
    EXPECT_EQ(item(0x00070005).descriptor.count, 2);
}

TEST_F(Catalogue, GetAndSetThroughTheEntryPoints)
{
    struct Case {
        ItemId id;
        uint32_t value;
    } cases[] = {{0x000600A0, 0}, {0x030600A0, 0}, {0x040600A0, 0x18}, {0x060600A0, 3}, {0x090600A0, 1},
                 {0x0B0600A0, 3}, {0x0E0600A0, 3}, {0x100600A0, 0},    {0x110600A0, 0}, {0x00060001, 0x40},
                 {0x00060008, 0}, {0x00060009, 0}, {0x00070005, 0},    {0x0006000C, 0}};
    for (const Case &c : cases) {
        const Registered &r = item(c.id);
        ItemStatus status{};
        status.value = 0xDEAD;
        EXPECT_EQ(r.get(&status), &status);
        EXPECT_EQ(status.status, STATUS_SUCCESS) << std::hex << c.id;
        EXPECT_EQ(status.value, c.value) << std::hex << c.id;

        status.status = 9;
        status.value = 0x77;
        status.operation = OPERATION_STORE | OPERATION_APPLY;
        EXPECT_EQ(r.set(&status), &status);
        EXPECT_EQ(status.status, STATUS_NOT_SUPPORTED) << std::hex << c.id;
        EXPECT_EQ(status.value, 0x77u) << std::hex << c.id;
    }
}

// The chains' own traces, two a registering link; the constructors' traces
// between them are the items' own. A link whose constructor keeps its item
// internal says so in place of the registration.
TEST_F(Catalogue, TracesEveryRegistration)
{
    std::vector<std::string> traces;
    for (uint32_t i = s_firstTrace; i < ZlsimTraceCount(); i++) {
        std::string trace = ZlsimTraceAt(i);
        if (trace.starts_with("to initialize item ") || trace.starts_with("register "))
            traces.push_back(trace);
    }
    // Every registering link traces, in chain order; those whose item did not
    // reach the host are the ones their constructors kept internal.
    std::set<ItemId> hosted;
    for (const Registered &r : s_items)
        hosted.insert(r.descriptor.id);
    std::vector<ItemId> expectedIds, internal;
    std::vector<bool> registered;
    for (const Chain *chain : kStartupChains) {
        for (uint32_t i = 0; chain != nullptr && i < chain->count; i++) {
            const ChainLink &link = chain->links[i];
            if (link.entries.describe == nullptr)
                continue;
            expectedIds.push_back(link.descriptor.id);
            registered.push_back(hosted.count(link.descriptor.id) != 0);
            if (!registered.back())
                internal.push_back(link.descriptor.id);
        }
    }
    // On the default board only the turbo profile is kept internal.
    EXPECT_EQ(internal, std::vector<ItemId>{0x0B060024});
    ASSERT_EQ(traces.size(), 2 * expectedIds.size());
    char expected[64];
    for (size_t i = 0; i < expectedIds.size(); i++) {
        std::snprintf(expected, sizeof expected, "to initialize item %08X\r\n", expectedIds[i]);
        EXPECT_EQ(traces[2 * i], expected);
        std::snprintf(expected, sizeof expected,
                      registered[i] ? "register item %08X\r\n" : "register internal item %08X\r\n",
                      expectedIds[i]);
        EXPECT_EQ(traces[2 * i + 1], expected);
    }
}

} // namespace
