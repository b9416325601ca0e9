// The service's GET /api/fans: each fan header of the board's table with what its items say of it
// (the BIOS's fan control setting, the DC/PWM mode, the speed with its alarm, the temperatures the
// host chose for it to follow) and its curve, the speed the board's controller sets against the
// temperature it follows, with the present point on it.
#pragma once

#include "tools/zlhub/PluginCatalogue.h"

#include "tools/common/JsonStyle.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zlhub::serve {

// A fan's curve: `fromRpm` at `fromCelsius` and below, `toRpm` at `toCelsius` and above, a straight
// line between.
struct FanCurve {
    int fromCelsius;
    uint32_t fromRpm;
    int toCelsius;
    uint32_t toRpm;
};

// By fan index; null for a fan that runs at a set speed.
using FanCurves = std::array<std::optional<FanCurve>, 6>;

// The curves of the simulated board a profile describes (the built-in board without one), read from
// the board model as zlboard reads it. ToolError when the profile cannot be read.
FanCurves boardFanCurves(const std::optional<std::string> &profilePath);

// The document: an array of headers in fan index order, each
//   {"index", "header", "record",
//    "control": {"idHex", "value", "label", "status"} or null,
//    "mode": the PWM-DC item, the same shape, or null,
//    "speed": {"idHex", "reading", "fault", "alarm", "min"} or null,
//    "source": {"sources": [{"idHex", "name", "reading"}]} (the host's list, empty when it chose
//              none and the BIOS's choice stands),
//    "curve": [{"celsius", "rpm"}, {"celsius", "rpm"}] or null,
//    "point": {"celsius", "rpm", "from": "sources"|"speed"} or null}.
// The point's temperature is the hottest source's reading, as the controller follows the hottest;
// without a source read, it is where the curve gives the present speed. Every item is read once, on
// the caller's thread (the service's worker). `curves` null: no curve is known (the system's board).
JsonStyle::Json fanReport(const PluginCatalogue &catalogue, const FanCurves *curves);

} // namespace zlhub::serve
