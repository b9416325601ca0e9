// The range the host shows for the measured package power, whose descriptor counts in milliwatts
// while its value is in tenths of a watt, beside a reading whose descriptor counts in its value's
// unit.
#include "ItemTestSupport.h"
#include "tools/zlhub/ItemRange.h"

#include <gtest/gtest.h>

using namespace zlhub;

namespace {

ItemDescriptor reading(ItemId id, uint32_t base, int32_t step, int32_t count)
{
    ItemDescriptor d{};
    d.id = id;
    d.name = "reading";
    d.flags = 0;
    d.base = base;
    d.step = step;
    d.count = count;
    return d;
}

TEST(PackagePowerRange, SpansZeroTo4095Watts)
{
    // "PPT Value[W]": base 0xFF000000 (code byte 0xFF, 0), step 100, count 4095000 / 100 + 1.
    HubItem power = ItemTestSupport::itemWith(reading(0x0B060082, 0xFF000000, 100, 40951));
    ItemRange range = ItemRange::of(power);
    EXPECT_EQ(range.quantitiesText(), "0 W to 4095 W");
    EXPECT_EQ(range.text(), "0 W to 4095 W");
    // The value itself stays in tenths of a watt: 653 is 65.3 W.
    EXPECT_EQ(range.quantityText(653), "65.3 W");

    // A fan speed's descriptor counts in rpm, as its value does.
    HubItem fan = ItemTestSupport::itemWith(reading(0x06040051, 300, 1, 7001));
    EXPECT_EQ(ItemRange::of(fan).quantitiesText(), "300 rpm to 7300 rpm");
}

} // namespace
