/*
 * Registers stub routines with the hub's list and reads them back by index, telling them apart by
 * address. The list is cleared first, as the count and the indices hold only from an empty start.
 */
#include <gtest/gtest.h>

#include "zlsim/hub_registry.h"

namespace {

void CDECL describeA(ItemDescriptor *) {}
void CDECL describeB(ItemDescriptor *) {}
ItemStatus *CDECL getA(ItemStatus *s)
{
    return s;
}
ItemStatus *CDECL setA(ItemStatus *s)
{
    return s;
}
ItemStatus *CDECL getB(ItemStatus *s)
{
    return s;
}

TEST(ZlhubRegistry, KeepsRegistrationsInCallOrder)
{
    ZlhubClear();
    EXPECT_EQ(Register(&describeA, &getA, &setA), 1u);
    EXPECT_EQ(Register(&describeB, &getB, nullptr), 1u);
    EXPECT_EQ(Register(&describeA, &getB, &setA), 1u);
    ASSERT_EQ(ZlhubCount(), 3u);

    struct Expected {
        DescribeEntry describe;
        ItemEntry get, set;
    } expected[] = {{&describeA, &getA, &setA}, {&describeB, &getB, nullptr}, {&describeA, &getB, &setA}};
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        DescribeEntry d = nullptr;
        // The setter starts out non-null, so the null registered with the second entry passes only
        // if it is really written.
        ItemEntry g = nullptr, s = &getA;
        ASSERT_EQ(ZlhubEntryAt(i, &d, &g, &s), 1);
        EXPECT_EQ(d, expected[i].describe);
        EXPECT_EQ(g, expected[i].get);
        EXPECT_EQ(s, expected[i].set);
    }

    // Index 3 is one past the end: the call returns 0 and leaves the output alone.
    DescribeEntry untouched = &describeB;
    EXPECT_EQ(ZlhubEntryAt(3, &untouched, nullptr, nullptr), 0);
    EXPECT_EQ(untouched, &describeB);

    ZlhubClear();
    EXPECT_EQ(ZlhubCount(), 0u);
    EXPECT_EQ(ZlhubEntryAt(0, nullptr, nullptr, nullptr), 0);
}

} // namespace
