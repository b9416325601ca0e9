// What sensors makes of the readings between rounds: the lowest and highest of a watch, which a
// fault or a failed read leaves alone, and the alarm of a reading past its threshold.
#include "tools/zlhub/Sensors.h"

#include <gtest/gtest.h>

using namespace zlhub;

namespace {

SensorReading fan(std::optional<int64_t> rpm, std::optional<int64_t> min = std::nullopt)
{
    SensorReading reading{nullptr, CallResult{}, Units::Dimension::Speed};
    reading.amount = rpm;
    reading.min = min;
    return reading;
}

TEST(SensorExtremes, KeepTheLowestAndHighestReadingOnly)
{
    SensorExtremes extremes;
    extremes.add(fan(std::nullopt)); // a fault or a failed read before the first reading
    EXPECT_FALSE(extremes.lowest);
    EXPECT_FALSE(extremes.highest);
    for (int64_t rpm : {900, 0, 2200, 1500})
        extremes.add(fan(rpm));
    extremes.add(fan(std::nullopt));
    EXPECT_EQ(extremes.lowest, 0);
    EXPECT_EQ(extremes.highest, 2200);
}

TEST(SensorReading, AlarmsPastAThresholdOnly)
{
    const struct {
        std::optional<int64_t> amount, min, max;
        bool alarm;
    } cases[] = {
        {0, 600, std::nullopt, true},           // a stopped (or absent) fan under its low limit
        {600, 600, std::nullopt, false},        // at the limit
        {0, std::nullopt, std::nullopt, false}, // no limit: no alarm
        {1001, std::nullopt, 1000, true},       {1000, std::nullopt, 1000, false},
        {std::nullopt, 600, 1000, false}, // a fault is no reading past a limit
    };
    for (const auto &c : cases) {
        SensorReading reading = fan(c.amount, c.min);
        reading.max = c.max;
        EXPECT_EQ(reading.alarm(), c.alarm) << (c.amount ? *c.amount : -1);
    }
}

} // namespace
