// The fan header table: which header each fan item serves and which header a fan index of the fan
// source lists names, and what those lists' entries stand for.
#include "tools/zlhub/FanHeaders.h"
#include "tools/zlhub/EntryLists.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using namespace zlhub;

namespace {

TEST(FanHeaders, EachFanItemServesItsHeader)
{
    // The BIOS's records are not in header order: SYS is Chassis Fan 1, AUX3 the AIO Pump, AUX4
    // Chassis Fan 4 (fan index 4).
    const struct {
        ItemId id;
        uint32_t index;
        const char *header;
        const char *record;
    } cases[] = {
        {0x04070010, 0, "CPU Fan", "CPU"},        {0x04060018, 0, "CPU Fan", "CPU"},
        {0x06040013, 0, "CPU Fan", "CPU"},        {0x04070070, 1, "Chassis Fan 1", "SYS"},
        {0x040D007D, 1, "Chassis Fan 1", "SYS"},  {0x06040051, 1, "Chassis Fan 1", "SYS"},
        {0x04070068, 2, "Chassis Fan 2", "AUX1"}, {0x06040059, 2, "Chassis Fan 2", "AUX1"},
        {0x04070050, 3, "Chassis Fan 3", "AUX2"}, {0x0604005D, 3, "Chassis Fan 3", "AUX2"},
        {0x04070040, 4, "Chassis Fan 4", "AUX4"}, {0x040D004D, 4, "Chassis Fan 4", "AUX4"},
        {0x0604005F, 4, "Chassis Fan 4", "AUX4"}, {0x04070030, 5, "AIO Pump", "AUX3"},
        {0x04070038, 5, "AIO Pump", "AUX3"},      {0x0604005E, 5, "AIO Pump", "AUX3"},
    };
    for (const auto &c : cases) {
        const FanHeader *header = FanHeaders::ofItem(c.id);
        ASSERT_NE(header, nullptr) << std::hex << c.id;
        EXPECT_EQ(header->index, c.index) << std::hex << c.id;
        EXPECT_STREQ(header->header, c.header) << std::hex << c.id;
        EXPECT_STREQ(header->record, c.record) << std::hex << c.id;
        EXPECT_EQ(FanHeaders::byIndex(c.index), header) << std::hex << c.id;
    }
    // "CPU OPT Fan" is a header outside the table; the AIO Pump has no low-speed switch, so item 0
    // names no header.
    EXPECT_EQ(FanHeaders::ofItem(0x06040050), nullptr);
    EXPECT_EQ(FanHeaders::ofItem(0), nullptr);
    EXPECT_EQ(FanHeaders::byIndex(6), nullptr);
}

TEST(FanHeaders, NotesSayWhatTheNameDoesNot)
{
    EXPECT_EQ(FanHeaders::note(0x04070070), "Chassis Fan 1, fan 1");
    EXPECT_EQ(FanHeaders::note(0x04070070, true), "Chassis Fan 1");
    EXPECT_EQ(FanHeaders::note(0x06040059), "AUX1, fan 2");
    EXPECT_EQ(FanHeaders::note(0x06040059, true), "AUX1");
    EXPECT_EQ(FanHeaders::note(0x04070010), "fan 0");
    EXPECT_EQ(FanHeaders::note(0x04070010, true), std::nullopt);
    EXPECT_EQ(FanHeaders::note(0x06030012), std::nullopt);
}

TEST(FanHeaders, SourceListsNameTheirFansFromTheTable)
{
    // A get of "VEXFAN Multi Source Switch" answers the sources of the fan its value names; a set
    // hands the fan (its low byte) first.
    EntryLists::Meaning get = EntryLists::meaning(0x040D002B, {0x06030012, 0x0406002C}, 2, false);
    ASSERT_TRUE(get.fan.has_value());
    EXPECT_EQ(*get.fan, 2u);
    EXPECT_THAT(get.sources, testing::ElementsAre(0x06030012u, 0x0406002Cu));
    EntryLists::Meaning set = EntryLists::meaning(0x040D002B, {0x104, 0x06030020}, 0, true);
    ASSERT_TRUE(set.fan.has_value());
    EXPECT_EQ(*set.fan, 4u);
    EXPECT_THAT(set.sources, testing::ElementsAre(0x06030020u));
    EXPECT_EQ(EntryLists::fanName(*set.fan), "Chassis Fan 4");
    EXPECT_EQ(EntryLists::fanName(9), "no fan header");
    EXPECT_EQ(EntryLists::sourceName(0x06030021), "VRM Thermistor");
    EXPECT_EQ(EntryLists::sourceName(0x06030015), "no source");

    // "SIO Fan Source": pairs of fan and temperature; an odd last entry is no pair.
    EntryLists::Meaning feeds = EntryLists::meaning(0x04060022, {1, 45, 5, 60, 3}, 0, true);
    EXPECT_FALSE(feeds.fan.has_value());
    EXPECT_THAT(feeds.feeds, testing::ElementsAre(std::pair(1u, 45u), std::pair(5u, 60u)));
    EXPECT_EQ(EntryLists::fanName(5), "AIO Pump");
}

} // namespace
