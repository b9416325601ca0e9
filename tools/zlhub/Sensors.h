// The hardware monitor's readings as `sensors` shows them: each reading item of group 0x06 (its
// value the measured quantity itself), read afresh, with the range its descriptor declares, in the
// units people read them in: °C with one decimal, RPM, V with three decimals.
#pragma once

#include "tools/zlhub/HubItem.h"
#include "tools/zlhub/PluginCatalogue.h"
#include "tools/zlhub/Units.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zlhub {

struct SensorReading {
    const HubItem *item;
    CallResult reading;
    Units::Dimension dimension;
    // In the dimension's finest unit (Units.h); the reading is null unless the get succeeded.
    std::optional<int64_t> amount;
    int64_t min; // base
    int64_t max; // base + (count - 1) x step
    int64_t lowerLimit;
    int64_t upperLimit;
};

namespace Sensors {

// The reading items of the catalogue, in registration order, each read once now.
std::vector<SensorReading> read(const PluginCatalogue &catalogue);

// "+38.0 °C", "856 RPM", "+12.096 V".
std::string text(Units::Dimension dimension, int64_t amount);
// "°C", "RPM", "V", and an amount in that unit as a JSON number would carry it.
const char *unitName(Units::Dimension dimension);
double inUnit(Units::Dimension dimension, int64_t amount);

} // namespace Sensors

} // namespace zlhub
