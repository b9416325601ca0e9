// The readings of the Super I/O's board model by their profile keys ("superIo.temperatures.cpu",
// "superIo.fans.aioPump", "superIo.voltages.12v"), shown and set in the reading's own unit: whole
// degrees Celsius, RPM, millivolts.
#pragma once

#include "sim/devices/SuperIo.h"
#include "tools/common/JsonStyle.h"

#include <string>
#include <vector>

namespace zlboard {

namespace SensorReadings {

enum class Kind { Temperature, Fan, Rail };

struct Reading {
    Kind kind;
    std::size_t index; // into SuperIo::kTemperatures, kFans or kRails
};

// "temperatures", "fans", "voltages": the section under "superIo".
const char *section(Kind kind);
// "temperatures.cpu"
std::string path(const Reading &reading);
std::vector<Reading> all();

// "38 °C" or "FAULT (code 0xC3)"; "856 RPM (curve 600 RPM at 30 °C to 2200 RPM at 80 °C)";
// "1252 mV (register 141, reads 1252 mV)".
std::string text(const sim::SuperIo &chip, const Reading &reading);
// {"name", "reading", "unit", ...} with zlhub's keys: a temperature in °C with "fault" (and its
// "faultCode"; the reading null then), a fan in RPM with its "curve", a rail in V with its
// "register" and the "registerReading" that register stands for.
JsonStyle::Json json(const sim::SuperIo &chip, const Reading &reading);

// Finds NAME (a path or a key that one reading alone has; `value` with a unit tells a temperature
// from a fan of the same key) and sets it to `value`. ToolError for an unknown or ambiguous name,
// a malformed value or one the monitor cannot show.
Reading set(sim::SuperIo &chip, const std::string &name, const std::string &value);

} // namespace SensorReadings

} // namespace zlboard
