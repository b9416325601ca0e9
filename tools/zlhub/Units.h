// The quantities the host knows its items in. The plug-in never says what an item measures, so the
// host keeps its own table of units by item family (voltages, frequencies, temperatures, fan speeds,
// power, ratios), keyed by ranges of item ids and, for structured items, by sub-value key.
//
// A quantity is held as a whole number of its dimension's finest unit (microvolts, hertz,
// millidegrees Celsius, thousandths of a revolution per minute, milliwatts, thousandths of a ratio), so that
// "1.25V", "1250mV" and a base and step in tens of microvolts meet exactly.
#pragma once

#include "zl/zlhub.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zlhub {

namespace Units {

enum class Dimension { Voltage, Frequency, Temperature, Speed, Power, Ratio };

// "voltage", "frequency", ...: for messages.
const char *dimensionName(Dimension dimension);

struct Quantity {
    Dimension dimension;
    int64_t amount; // in the dimension's finest unit
};

// How one item (or one sub-value of a structured item) is measured.
struct Unit {
    Dimension dimension;
    // One unit of the item's base and step (or of its reading), in the dimension's finest unit.
    int64_t magnitude;
    // The value is the measured quantity itself (a hardware-monitor reading), not an index.
    bool reading = false;
    // Index 0 stands for "none" rather than for the base (a voltage target).
    bool zeroIsNone = false;
};

// The unit of an item, or of sub-value `subKey` of a structured item; null when the item has none.
// `base` is the descriptor's (or record's) base word: its top byte, a code byte, tells some families'
// units apart.
const Unit *unitOf(ItemId id, uint32_t base, std::optional<uint32_t> subKey = std::nullopt);

// A decimal number, optionally signed and with a fraction, followed by a unit suffix (an optional
// blank between them): "-50mV", "1.25 V", "42x", "100MHz", "45C", "3600rpm", "125W". Suffixes are
// case-insensitive: mV, V, kHz, MHz, GHz, C (or °C), rpm, W, x. Null when the text is not one, or
// holds more decimals than the finest unit keeps.
std::optional<Quantity> parse(std::string_view text);

// "-50 mV", "100 MHz", "45.2 °C", "3600 rpm", "12.5 W", "42x".
std::string format(const Quantity &quantity);

// The suffix a person types a quantity of `dimension` with, near `amount` (in the finest unit):
// "mV", "MHz" from 1 MHz up and "kHz" below, "C", "rpm", "W", "x".
const char *typedSuffix(Dimension dimension, int64_t amount);

// The unit JSON reports a dimension's quantities in (mV, kHz, °C, rpm, W, x), and how many of the
// finest unit it holds.
const char *reportedUnit(Dimension dimension);
int64_t reportedScale(Dimension dimension);

} // namespace Units

} // namespace zlhub
