/*
 * Reads the monitor's items and turns each raw answer into an integer amount in the finest unit of
 * its dimension. `readingUnit` chooses the items, `unread` derives thresholds and range from the
 * descriptor alone, and the single-item `read` adds the item's answer to that. The printing
 * functions take unit and scale from shownOf, so table, CSV and JSON agree.
 */
#include "tools/zlhub/Sensors.h"

#include "zl/records.h"

#include <fmt/format.h>

#include <algorithm>

namespace zlhub {

bool SensorReading::alarm() const
{
    // Both comparisons are strict: with a `min` of 600 RPM a reading of 600 is no alarm and 599
    // is.
    return amount && ((min && *amount < *min) || (max && *amount > *max));
}

void SensorExtremes::add(const SensorReading &reading)
{
    if (!reading.amount)
        return;
    lowest = lowest ? std::min(*lowest, *reading.amount) : *reading.amount;
    highest = highest ? std::max(*highest, *reading.amount) : *reading.amount;
}

namespace Sensors {

namespace {

constexpr uint32_t monitorGroup = 0x06;

struct Shown {
    const char *unit;
    int64_t scale; // finest units per unit shown
    int decimals;
    bool signedValue; // temperatures and voltages carry their sign, as lm-sensors prints them
};

Shown shownOf(Units::Dimension dimension)
{
    switch (dimension) {
    case Units::Dimension::Temperature:
        // The literal is split because \xB0 followed directly by C would be read as one longer hex
        // escape.
        return {"\xC2\xB0"
                "C",
                1000, 1, true};
    case Units::Dimension::Speed:
        return {"RPM", 1000, 0, false};
    case Units::Dimension::Voltage:
        return {"V", 1000000, 3, true};
    default:
        return {Units::reportedUnit(dimension), Units::reportedScale(dimension), 0, false};
    }
}

// `amount` / `scale` with `decimals` places, rounded half away from zero.
std::string fixed(int64_t amount, int64_t scale, int decimals)
{
    int64_t places = 1;
    for (int i = 0; i < decimals; ++i)
        places *= 10;
    // The finest units in one step of the last decimal; `scale` must be a multiple of `places`.
    // For 12096400 at scale 1000000 with 3 decimals it is 1000, `rounded` is 12096 and the text
    // 12.096, its 96 padded to three digits.
    int64_t unit = scale / places;
    int64_t magnitude = amount < 0 ? -amount : amount;
    int64_t rounded = (magnitude + unit / 2) / unit;
    std::string text = fmt::format("{}", rounded / places);
    if (decimals > 0)
        text += fmt::format(".{:0{}}", rounded % places, decimals);
    // The sign is dropped when the amount rounds to zero: at scale 1000 with one decimal -40 gives
    // 0.0 and -50 gives -0.1.
    return (amount < 0 && rounded != 0 ? "-" : "") + text;
}

// The thresholds of a reading item's descriptor (Sensors.h), in the item's own units.
void setThresholds(SensorReading &reading, const ItemDescriptor &d, int64_t magnitude)
{
    int64_t base = static_cast<int32_t>(d.base);
    int32_t count = static_cast<int32_t>(d.count);
    // Widened to 64 bits before multiplying. Base 350, count 651 and step 1 end at 1000, which is
    // a `max` under an upperLimit of 1300. A count of 0 gives a meaningless top, which the count
    // test below discards.
    int64_t top = base + int64_t(count - 1) * static_cast<int32_t>(d.step);
    if (reading.dimension == Units::Dimension::Speed && base > 0)
        reading.min = base * magnitude;
    if (reading.dimension == Units::Dimension::Temperature && count > 0 &&
        top < static_cast<int32_t>(d.upperLimit))
        reading.max = top * magnitude;
}

} // namespace

const Units::Unit *readingUnit(const HubItem &item)
{
    const ItemDescriptor &d = item.descriptor();
    if (ItemGroup(d.id) != monitorGroup)
        return nullptr;
    const Units::Unit *unit = Units::unitOf(d.id, d.base);
    return unit != nullptr && unit->reading ? unit : nullptr;
}

SensorReading unread(const HubItem &item, const Units::Unit &unit)
{
    const ItemDescriptor &d = item.descriptor();
    // Keeps a pointer to the item, which must outlive the reading.
    SensorReading reading{&item, CallResult{}, unit.dimension};
    setThresholds(reading, d, unit.magnitude);
    reading.rangeLow = int64_t(static_cast<int32_t>(d.lowerLimit)) * unit.magnitude;
    reading.rangeHigh = int64_t(static_cast<int32_t>(d.upperLimit)) * unit.magnitude;
    return reading;
}

SensorReading read(const HubItem &item, const Units::Unit &unit)
{
    // Starting from unread keeps the thresholds and range even when the get fails.
    SensorReading reading = unread(item, unit);
    reading.reading = item.get(std::nullopt);
    int32_t status = reading.reading.status;
    int32_t value = static_cast<int32_t>(reading.reading.value);
    if (status == STATUS_SUCCESS || status == (STATUS_SUCCESS | STATUS_DEFAULT_BIT)) {
        // Compared with the raw value, before scaling; a voltage of -3000 is an ordinary amount.
        if (unit.dimension == Units::Dimension::Temperature && value == kFaultValue)
            reading.fault = true;
        else
            reading.amount = int64_t(value) * unit.magnitude;
    }
    return reading;
}

std::vector<SensorReading> read(const PluginCatalogue &catalogue)
{
    std::vector<SensorReading> readings;
    for (const HubItem &item : catalogue.items()) {
        if (const Units::Unit *unit = readingUnit(item))
            readings.push_back(read(item, *unit));
    }
    return readings;
}

std::string text(Units::Dimension dimension, int64_t amount)
{
    Shown shown = shownOf(dimension);
    std::string number = fixed(amount, shown.scale, shown.decimals);
    if (shown.signedValue && amount >= 0)
        number = "+" + number;
    return number + " " + shown.unit;
}

std::string number(Units::Dimension dimension, int64_t amount)
{
    Shown shown = shownOf(dimension);
    return fixed(amount, shown.scale, shown.decimals);
}

const char *unitName(Units::Dimension dimension)
{
    return shownOf(dimension).unit;
}

double inUnit(Units::Dimension dimension, int64_t amount)
{
    // Not rounded to the shown decimals: a voltage of 12096400 gives 12.0964, where number gives
    // 12.096.
    return static_cast<double>(amount) / static_cast<double>(shownOf(dimension).scale);
}

} // namespace Sensors

} // namespace zlhub
