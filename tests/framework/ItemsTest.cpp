// Item classes, the arena, chain links and the per-item entry points.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/items.h"
#include "zlsim/control.h"
#include "zlsim/hub_registry.h"

namespace {

std::vector<std::string> tracesSince(uint32_t first)
{
    std::vector<std::string> out;
    for (uint32_t i = first; i < ZlsimTraceCount(); i++)
        out.emplace_back(ZlsimTraceAt(i));
    return out;
}

ItemStatus freshStatus(uint32_t value = 0x5A5A)
{
    ItemStatus status{};
    status.status = 77;
    status.value = value;
    return status;
}

TEST(ItemClasses, BaseConstantAndGeneralAnswers)
{
    const ItemDescriptor descriptor{
        .id = 0x00060001, .name = "Item flag", .flags = ITEM_FLAG_FIXED, .defaultValue = 7};
    C_ITEM base(descriptor);
    C_CONSTANT_ITEM constant(descriptor);
    C_GENERAL_ITEM general(descriptor, 0x40);

    struct Case {
        C_ITEM *item;
        int32_t getStatus;
        uint32_t getValue;
    } cases[] = {{&base, STATUS_NOT_SUPPORTED, 0x5A5A},
                 {&constant, STATUS_SUCCESS, 7},
                 {&general, STATUS_SUCCESS, 0x40}};
    for (const Case &c : cases) {
        ItemStatus status = freshStatus();
        c.item->GetItem(&status);
        EXPECT_EQ(status.status, c.getStatus);
        EXPECT_EQ(status.value, c.getValue);

        // None of these classes can be set; the value is left as passed.
        status = freshStatus(5);
        c.item->SetItem(&status);
        EXPECT_EQ(status.status, STATUS_NOT_SUPPORTED);
        EXPECT_EQ(status.value, 5u);
    }
}

TEST(ItemClasses, DescribeCopiesExactlyTheDescriptor)
{
    static const char *const labels[] = {"Off", "On"};
    const ItemDescriptor descriptor{0x0B070002, "Switch", 0x08000000, 1, 0, 1, 2, labels, -5, 5};
    C_ITEM item(descriptor);

    uint8_t out[48];
    std::memset(out, 0xCC, sizeof out);
    item.Describe(reinterpret_cast<ItemDescriptor *>(out));
    EXPECT_EQ(std::memcmp(out, &descriptor, sizeof descriptor), 0);
    for (size_t i = sizeof(ItemDescriptor); i < sizeof out; i++)
        EXPECT_EQ(out[i], 0xCC) << "byte " << i << " past the descriptor was written";
}

TEST(ItemArenaTest, ExactRemainderSucceedsOneMoreFails)
{
    uint8_t pool[64];
    ItemArena arena(pool, sizeof pool);
    EXPECT_EQ(arena.Allocate(10), pool);
    EXPECT_EQ(arena.Allocate(54), pool + 10);
    EXPECT_EQ(arena.Allocate(1), nullptr);
    EXPECT_EQ(arena.Allocate(0), pool + 64);

    ItemArena second(pool, sizeof pool);
    EXPECT_EQ(second.Allocate(30), pool);
    EXPECT_EQ(second.Allocate(35), nullptr);
    // A refused request does not use up the pool...
    EXPECT_EQ(second.Allocate(34), pool + 30);
}

TEST(ItemArenaTest, HugeRequestCannotWrapTheOffset)
{
    uint8_t pool[64];
    ItemArena arena(pool, sizeof pool);
    ASSERT_NE(arena.Allocate(16), nullptr);
    EXPECT_EQ(arena.Allocate(0xFFFFFFF8u), nullptr);
    EXPECT_EQ(arena.Allocate(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(arena.Used(), 16u);
}

// Items for the chain tests.
class SelfHidingItem : public C_CONSTANT_ITEM {
  public:
    explicit SelfHidingItem(const ItemDescriptor &descriptor) : C_CONSTANT_ITEM(descriptor)
    {
        m_descriptor.flags |= ITEM_INTERNAL;
    }
};

class SilentItem : public C_ITEM {
  public:
    explicit SilentItem(const ItemDescriptor &descriptor) : C_ITEM(descriptor) {}
    void GetItem(ItemStatus *) override {}
    void SetItem(ItemStatus *) override {}
};

class HugeItem : public C_ITEM {
  public:
    explicit HugeItem(const ItemDescriptor &descriptor) : C_ITEM(descriptor) {}
    uint8_t payload[ARENA_SIZE / 2];
};

C_ITEM *g_testSlots[4];

constexpr ChainLink kTestLinks[] = {
    ItemLink<g_testSlots, 0, SelfHidingItem>({.id = 0x0B060024, .name = "Hidden", .defaultValue = 3}),
    InternalLink<g_testSlots, 1, C_GENERAL_ITEM, 9>(0x0300FF13),
    ItemLink<g_testSlots, 2, SilentItem>({.id = 0x04060099, .name = "Silent"}),
    ItemLink<g_testSlots, 3, C_GENERAL_ITEM, 11>({.id = 0x00060077, .name = "Plain"}),
};
constexpr Chain kTestChain = MakeChain(kTestLinks);

TEST(ChainLinks, InternalItemsAreBuiltButNotRegistered)
{
    ZlhubClear();
    uint32_t first = ZlsimTraceCount();
    RunChain(kTestChain);

    EXPECT_EQ(
        tracesSince(first),
        (std::vector<std::string>{"to initialize item 0B060024\r\n", "register internal item 0B060024\r\n",
                                  "to initialize item 04060099\r\n", "register item 04060099\r\n",
                                  "to initialize item 00060077\r\n", "register item 00060077\r\n"}));

    // Built and usable by other items, though withheld from the host.
    ASSERT_NE(g_testSlots[0], nullptr);
    ItemStatus status = freshStatus();
    g_testSlots[0]->GetItem(&status);
    EXPECT_EQ(status.value, 3u);

    ASSERT_NE(g_testSlots[1], nullptr);
    ItemDescriptor internal;
    g_testSlots[1]->Describe(&internal);
    EXPECT_EQ(internal.id, 0x0300FF13u);
    EXPECT_EQ(internal.name, nullptr);
    EXPECT_EQ(internal.flags, 0u);

    ASSERT_EQ(ZlhubCount(), 2u);
    DescribeEntry describe;
    ItemEntry get, set;
    ASSERT_EQ(ZlhubEntryAt(1, &describe, &get, &set), 1);
    ItemDescriptor described{};
    describe(&described);
    EXPECT_EQ(described.id, 0x00060077u);
    status = freshStatus();
    EXPECT_EQ(get(&status), &status);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(status.value, 11u);
}

TEST(ChainLinks, UnansweredGetOrSetBecomesFailureWithTrace)
{
    RunChain(kTestChain);
    ItemStatus status = freshStatus(4);
    uint32_t first = ZlsimTraceCount();

    EXPECT_EQ(EnterGetItem(g_testSlots[2], &status), &status);
    EXPECT_EQ(status.status, STATUS_FAILURE);
    EXPECT_EQ(status.value, 4u);
    EnterSetItem(g_testSlots[2], &status);
    EXPECT_EQ(status.status, STATUS_FAILURE);
    EXPECT_EQ(tracesSince(first), (std::vector<std::string>{"item 04060099 gave no answer to get\r\n",
                                                            "item 04060099 gave no answer to set\r\n"}));

    // An item that answers is passed through, whatever it answered.
    status = freshStatus(4);
    EnterSetItem(g_testSlots[3], &status);
    EXPECT_EQ(status.status, STATUS_NOT_SUPPORTED);
}

C_ITEM *g_fullSlots[2];
constexpr ChainLink kFullLinks[] = {
    ItemLink<g_fullSlots, 0, HugeItem>({.id = 0x03060001, .name = "Huge"}),
    ItemLink<g_fullSlots, 1, C_CONSTANT_ITEM>({.id = 0x03060002, .name = "Small", .defaultValue = 2}),
};

TEST(ChainLinks, FailedAllocationBuildsNothingAndTheChainGoesOn)
{
    // Leave less room than the huge item needs but enough for the small one,
    // short of the huge item by a whole item alignment so that the small item
    // is built at an address its class may have, as every item of the
    // catalogue is.
    uint32_t room = ARENA_SIZE - ArenaBytesUsed();
    ASSERT_GT(room, sizeof(HugeItem));
    ASSERT_EQ(ArenaBytesUsed() % alignof(HugeItem), 0u);
    ASSERT_NE(AllocateFromArena(room - sizeof(HugeItem) + alignof(HugeItem)), nullptr);

    ZlhubClear();
    uint32_t first = ZlsimTraceCount();
    RunChain(MakeChain(kFullLinks));

    EXPECT_EQ(g_fullSlots[0], nullptr);
    ASSERT_NE(g_fullSlots[1], nullptr);
    EXPECT_EQ(tracesSince(first),
              (std::vector<std::string>{"to initialize item 03060001\r\n",
                                        "item arena full: item 03060001 not built\r\n",
                                        "to initialize item 03060002\r\n", "register item 03060002\r\n"}));
    EXPECT_EQ(ZlhubCount(), 1u);
}

} // namespace
