// How `sensors` shows its readings: one line a reading as lm-sensors' `sensors` prints them, a JSON
// record a reading, and a round of a watch or of a log with the time it was read.
#pragma once

#include "tools/common/JsonStyle.h"
#include "tools/zlhub/Sensors.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zlhub {

namespace SensorReport {

// When a round was read: the host's wall clock in UTC ("2027-01-04T08:40:00.123Z"), which a person
// and other logs go by, and the board's clock (the plug-in's GetTickCount), which advances by the
// time a watch waits between rounds.
struct Stamp {
    uint32_t round; // from 1
    std::string time;
    uint32_t boardClockMs;
};

// The stamp of round `round`, read now.
Stamp now(uint32_t round);

// "CPU:  +38.0 °C  (max = +100.0 °C, range +35.0 °C to +130.0 °C)", "... ALARM" at the end of a
// reading that crossed its threshold, "FAULT" for a sensor fault; with `extremes` (one for each
// reading, in order) the lowest and highest reading of a watch.
std::string text(const std::vector<SensorReading> &readings, const std::vector<SensorExtremes> *extremes);
JsonStyle::Json records(const std::vector<SensorReading> &readings,
                        const std::vector<SensorExtremes> *extremes);

// "Round 2 at 2027-01-04T08:40:00.123Z, board clock 1050 ms"
std::string stampText(const Stamp &stamp);
// A watch's round: {"round", "time", "boardClockMs", "readings": records}.
JsonStyle::Json round(const Stamp &stamp, const std::vector<SensorReading> &readings,
                      const std::vector<SensorExtremes> *extremes);

// The log's lines. CSV: a row a reading under csvHeader(); JSON Lines: one round a line.
std::string csvHeader();
std::string csvRows(const Stamp &stamp, const std::vector<SensorReading> &readings);
std::string jsonLine(const Stamp &stamp, const std::vector<SensorReading> &readings);

} // namespace SensorReport

} // namespace zlhub
