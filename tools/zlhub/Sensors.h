// The hardware monitor's readings as `sensors` shows them: each reading item of group 0x06 (its
// value the measured quantity itself), read afresh, in the units people read them in: °C with one
// decimal, RPM, V with three decimals.
//
// A reading item's descriptor tells two things apart:
// - its display range, `lowerLimit` to `upperLimit`: what a gauge of the reading spans. It is no
//   threshold: a board at 31 °C under a range starting at 35 °C is normal.
// - the thresholds the BIOS settings give, which the items carry in their numeric range (`base` to
//   `base` + (`count` - 1) x `step`) when they are built:
//   - a temperature whose range ends below its `upperLimit` ends it at the BIOS's temperature limit
//     ("CPU": the CPU temperature limit), its `max`; a range that ends at `upperLimit` gives none,
//     nor does an empty one (the limit was not read: `count` 0 or less).
//   - a fan's `base` is the BIOS's fan speed low limit, its `min`; 0 when the BIOS sets none.
//   A reading above its `max` or below its `min` is an alarm. A fan header with no fan reads 0 RPM,
//   as does a stopped fan, so it raises the alarm whenever its header has a low limit, as lm-sensors
//   does; a header whose low limit the BIOS's fan settings leave at 0 has no `min` and no alarm.
// - a temperature sensor that answers a fault code reads -3000 (-300.0 °C): that is a fault, not a
//   temperature, and neither an alarm nor a lowest reading.
#pragma once

#include "tools/zlhub/HubItem.h"
#include "tools/zlhub/PluginCatalogue.h"
#include "tools/zlhub/Units.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zlhub {

// All amounts in the dimension's finest unit (Units.h).
struct SensorReading {
    const HubItem *item;
    CallResult reading;
    Units::Dimension dimension;
    // Null unless the get succeeded with a reading (not with a fault code).
    std::optional<int64_t> amount;
    // The sensor answered its fault code.
    bool fault = false;
    // The thresholds the item's descriptor gives (above), each null when it gives none.
    std::optional<int64_t> min;
    std::optional<int64_t> max;
    // The display range: lowerLimit to upperLimit.
    int64_t rangeLow = 0;
    int64_t rangeHigh = 0;

    // The reading crossed a threshold.
    bool alarm() const;
};

// The lowest and highest reading of one item over the rounds of a watch; null until it had one.
struct SensorExtremes {
    std::optional<int64_t> lowest;
    std::optional<int64_t> highest;

    void add(const SensorReading &reading);
};

namespace Sensors {

// The reading items of the catalogue, in registration order, each read once now.
std::vector<SensorReading> read(const PluginCatalogue &catalogue);

// The unit of a reading item that `read` reads (a hardware-monitor reading), or null for any other.
const Units::Unit *readingUnit(const HubItem &item);
// An item measured in `unit` read once now, as `read` reads each: a fault code is a fault only for a
// temperature. `unread` gives the same without calling the item: its thresholds and display range.
SensorReading read(const HubItem &item, const Units::Unit &unit);
SensorReading unread(const HubItem &item, const Units::Unit &unit);

// The fault code a temperature item answers for a sensor fault.
inline constexpr int32_t kFaultValue = -3000;

// "+38.0 °C", "856 RPM", "+12.096 V".
std::string text(Units::Dimension dimension, int64_t amount);
// The number alone, as a CSV field carries it: "38.0", "856", "12.096", "-5.0".
std::string number(Units::Dimension dimension, int64_t amount);
// "°C", "RPM", "V", and an amount in that unit as a JSON number would carry it.
const char *unitName(Units::Dimension dimension);
double inUnit(Units::Dimension dimension, int64_t amount);

} // namespace Sensors

} // namespace zlhub
