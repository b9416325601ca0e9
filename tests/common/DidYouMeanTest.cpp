// The names suggested for a mistyped one: the nearest by edit distance, case ignored, none when
// nothing is near.
#include "tools/common/DidYouMean.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(DidYouMean, DistanceCountsEditsWithCaseIgnored)
{
    const struct {
        const char *a;
        const char *b;
        size_t distance;
    } cases[] = {
        {"list", "list", 0}, {"LIST", "list", 0}, {"lst", "list", 1},   {"lsit", "list", 2},
        {"", "get", 3},      {"varz", "vars", 1}, {"flsh", "flash", 1}, {"kitten", "sitting", 3},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DidYouMean::distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(DidYouMean::distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

TEST(DidYouMean, SuggestsTheNearestWithinABound)
{
    const std::vector<std::string> commands = {"list", "describe", "get", "set", "trace", "sensors"};
    EXPECT_THAT(DidYouMean::closest("lst", commands), ElementsAre("list"));
    EXPECT_THAT(DidYouMean::closest("gte", commands), ElementsAre("get"));
    EXPECT_THAT(DidYouMean::closest("xet", commands), ElementsAre("get", "set"));
    EXPECT_THAT(DidYouMean::closest("sensor", commands), ElementsAre("sensors"));
    // Three edits in a word of three letters is no near miss.
    EXPECT_THAT(DidYouMean::closest("xyz", commands), IsEmpty());
    EXPECT_THAT(DidYouMean::closest("describe everything", commands), IsEmpty());
    EXPECT_EQ(DidYouMean::suggestion("lst", commands), " (did you mean list?)");
    EXPECT_EQ(DidYouMean::suggestion("Item flg", {"Item flag", "Item control"}, true),
              " (did you mean \"Item flag\"?)");
    EXPECT_EQ(DidYouMean::suggestion("xyz", commands), "");
    // At most three, the first found first.
    EXPECT_THAT(DidYouMean::closest("a", {"b", "c", "d", "e"}), ElementsAre("b", "c", "d"));
}

} // namespace
