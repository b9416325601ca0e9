// How the service shows its history: the columnar JSON document of GET /api/sensors/history (the
// page hands its times and values to the chart as they are), its CSV form (a column a channel of
// the step means), and the latest round in the Prometheus text format for GET /metrics.
#pragma once

#include "tools/common/JsonStyle.h"
#include "tools/zlhub/serve/SensorHistory.h"

#include <optional>
#include <string>

namespace zlhub {

namespace HistoryReport {

struct Query {
    std::optional<double> since;
    std::optional<double> step;
};

// The query's since and step as the request gives them (null when absent): plain decimal numbers.
// BadHistoryQuery saying which is not one.
Query parseQuery(const std::optional<std::string> &since, const std::optional<std::string> &step);

// {"interval", "duration", "step", "from", "to", "times", "sensors": [{"id", "name", "unit", "min",
// "max", "lowest", "highest", "mean", "values", "low", "high", "faults", "alarms"}]}
JsonStyle::Json json(const SensorHistory &history, const SensorHistory::Window &window);

// "time,CPU [°C],CPU Fan [RPM],..." then a row a step: its start and each channel's mean (empty
// without a reading).
std::string csv(const SensorHistory &history, const SensorHistory::Window &window);

// The latest round: for each channel a gauge of its reading under the metric of its unit
// (zlhub_sensor_celsius, _rpm, _volts, _watts; none while it has no reading) and the gauges
// zlhub_sensor_fault and zlhub_sensor_alarm (0 or 1), labelled with the item's id and name. Empty
// before the first round.
std::string metrics(const SensorHistory &history);

} // namespace HistoryReport

} // namespace zlhub
