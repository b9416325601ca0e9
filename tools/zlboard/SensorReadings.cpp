/*
 * Turns what a person types for a Super I/O reading into a call on the simulated chip, and formats
 * the chip's current readings as text or JSON. A Reading is only a kind and an index into one of
 * SuperIo's three name tables, so the chip holds all the state. Setting goes from name to value:
 * set matches the name against the list from all, uses the value's unit to settle a key shared by
 * several kinds, then hands both to apply, which parses the value and calls the chip. Bad input
 * leaves as a ToolError before the chip's setter is called.
 */
#include "tools/zlboard/SensorReadings.h"

#include "sim/core/BoardError.h"
#include "tools/common/ToolError.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

namespace zlboard {

namespace SensorReadings {

namespace {

using sim::SuperIo;
using Json = JsonStyle::Json;

// The kind picks the table, so the index must lie within that kind's table; an index taken from
// one kind means nothing for another.
const char *keyOf(const Reading &r)
{
    switch (r.kind) {
    case Kind::Temperature:
        return SuperIo::kTemperatures[r.index].name;
    case Kind::Fan:
        return SuperIo::kFans[r.index].name;
    case Kind::Rail:
        return SuperIo::kRails[r.index].name;
    }
    return "";
}

// A value as typed: its number and the unit suffix it carried, lower-cased ("" for none).
struct Typed {
    // A view into the text given to split, which must outlive it. The unit is a string of its own
    // because it is built anew in lower case.
    std::string_view number;
    std::string unit;
};

// Cuts after the last digit: "1.25 V" gives "1.25" and "v", while "fault:0xC1" ends in a digit and
// so has no unit. Text without a digit becomes all unit and leaves the number empty, which
// parseScaled refuses.
Typed split(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0 && !std::isdigit(static_cast<unsigned char>(text[end - 1])))
        --end;
    std::string unit;
    for (char c : text.substr(end))
        if (c != ' ')
            unit += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return {text.substr(0, end), unit};
}

std::optional<Kind> kindOfUnit(const std::string &unit)
{
    // The literal is split before the "c" because c is a hex digit: joined on, it would be read as
    // part of the \xB0 escape.
    if (unit == "c" || unit == "\xC2\xB0"
                               "c")
        return Kind::Temperature;
    if (unit == "rpm")
        return Kind::Fan;
    if (unit == "v" || unit == "mv")
        return Kind::Rail;
    return std::nullopt;
}

// A whole number, or with --decimals places of a fraction scaled by 10^decimals.
std::optional<int64_t> parseScaled(std::string_view number, int decimals)
{
    bool negative = !number.empty() && number[0] == '-';
    if (negative || (!number.empty() && number[0] == '+'))
        number.remove_prefix(1);
    std::size_t point = number.find('.');
    std::string_view whole = number.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? "" : number.substr(point + 1);
    // Nine whole digits at most keep the scaled result within int64_t. Excess decimal places are
    // refused, not rounded: with decimals 0, "45.5" has no value, and ".5" fails for want of a
    // whole part.
    if (whole.empty() || whole.size() > 9 || static_cast<int>(fraction.size()) > decimals ||
        (point != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    int64_t value = 0;
    // Checking each character here also refuses a second sign or a second point, and lets the
    // from_chars below go without an error check.
    for (std::string_view part : {whole, fraction})
        for (char c : part)
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
    std::from_chars(whole.data(), whole.data() + whole.size(), value);
    // Every turn shifts one place and adds the next fraction digit, or nothing once they run out:
    // "1.25" with three decimals goes 1, 12, 125, 1250.
    for (int i = 0; i < decimals; ++i) {
        value *= 10;
        if (i < static_cast<int>(fraction.size()))
            value += fraction[i] - '0';
    }
    return negative ? -value : value;
}

[[noreturn]] void malformed(const Reading &r, const std::string &value, const char *expected)
{
    throw ToolError(fmt::format("malformed value \"{}\" for {}: expected {}", value, path(r), expected));
}

// Parses by the reading's kind, not by the unit, so a plain number takes the meaning of the
// reading it is for. The unit, when there is one, must then agree with that kind.
void apply(SuperIo &chip, const Reading &r, const std::string &value)
{
    Typed typed = split(value);
    try {
        switch (r.kind) {
        case Kind::Temperature: {
            auto sensor = SuperIo::Temperature(r.index);
            constexpr std::string_view faultPrefix = "fault:";
            if (value.rfind(faultPrefix, 0) == 0) {
                std::string_view code = std::string_view(value).substr(faultPrefix.size());
                // Zero lies outside the accepted range, which matters when the hex digits
                // overflow: from_chars then leaves this untouched though it consumed them all, and
                // the range test refuses it.
                unsigned parsed = 0;
                // from_chars does not take a "0x" prefix in base 16, so it is required here and
                // skipped. The pointer must reach the end of the code, which refuses trailing text
                // as in "0xC1z".
                if (code.size() < 3 || code.substr(0, 2) != "0x" ||
                    std::from_chars(code.data() + 2, code.data() + code.size(), parsed, 16).ptr !=
                        code.data() + code.size() ||
                    parsed < 0xC1 || parsed > 0xC7)
                    malformed(r, value, "a fault code fault:0xC1 to fault:0xC7");
                chip.setTemperatureFault(sensor, static_cast<uint8_t>(parsed));
                return;
            }
            auto celsius = parseScaled(typed.number, 0);
            // Going through kindOfUnit accepts both "c" and the form with the degree sign.
            if (!celsius || (!typed.unit.empty() && kindOfUnit(typed.unit) != Kind::Temperature))
                malformed(r, value, "whole degrees such as 45C or -5, or fault:0xC1 to fault:0xC7");
            chip.setTemperature(sensor, static_cast<int>(*celsius));
            return;
        }
        case Kind::Fan: {
            auto rpm = parseScaled(typed.number, 0);
            if (!rpm || *rpm < 0 || (!typed.unit.empty() && typed.unit != "rpm"))
                malformed(r, value, "a speed such as 1200rpm or 1200");
            chip.setFanRpm(SuperIo::Fan(r.index), static_cast<uint32_t>(*rpm));
            return;
        }
        case Kind::Rail: {
            std::optional<int64_t> millivolts;
            // Volts may have three decimals, so "1.25V" becomes 1250; millivolts must be whole. A
            // foreign unit leaves the optional empty and ends in the same error as a bad number.
            if (typed.unit == "v")
                millivolts = parseScaled(typed.number, 3);
            else if (typed.unit.empty() || typed.unit == "mv")
                millivolts = parseScaled(typed.number, 0);
            if (!millivolts || *millivolts < 0)
                malformed(r, value, "a voltage such as 1.25V, 1250mV or 1250 (mV), whole millivolts");
            chip.setRail(SuperIo::Rail(r.index), static_cast<uint32_t>(*millivolts));
            return;
        }
        }
    } catch (const sim::BoardError &error) {
        // The chip's own refusal does not pass through as it is: the reading's path is put in
        // front, so the message tells which reading was meant.
        throw ToolError(fmt::format("{}: {}", path(r), error.what()));
    }
}

} // namespace

const char *section(Kind kind)
{
    switch (kind) {
    case Kind::Temperature:
        return "temperatures";
    case Kind::Fan:
        return "fans";
    case Kind::Rail:
        return "voltages";
    }
    return "";
}

std::string path(const Reading &reading)
{
    return std::string(section(reading.kind)) + "." + keyOf(reading);
}

// The order, temperatures then fans then rails, is also the order of the names in set's error
// messages. A new entry in a SuperIo table is picked up here by its size.
std::vector<Reading> all()
{
    std::vector<Reading> readings;
    for (std::size_t i = 0; i < SuperIo::kTemperatures.size(); ++i)
        readings.push_back({Kind::Temperature, i});
    for (std::size_t i = 0; i < SuperIo::kFans.size(); ++i)
        readings.push_back({Kind::Fan, i});
    for (std::size_t i = 0; i < SuperIo::kRails.size(); ++i)
        readings.push_back({Kind::Rail, i});
    return readings;
}

std::string text(const SuperIo &chip, const Reading &r)
{
    switch (r.kind) {
    case Kind::Temperature: {
        auto sensor = SuperIo::Temperature(r.index);
        // The fault is asked for first, since a sensor in fault is shown by its code in place of a
        // temperature.
        if (auto fault = chip.temperatureFault(sensor))
            return fmt::format("FAULT (code 0x{:02X})", *fault);
        return fmt::format("{} \xC2\xB0"
                           "C",
                           chip.temperature(sensor));
    }
    case Kind::Fan: {
        auto fan = SuperIo::Fan(r.index);
        std::string text = fmt::format("{} RPM", chip.fanRpm(fan));
        if (auto curve = chip.fanCurve(fan))
            text += fmt::format(" (curve {} RPM at {} \xC2\xB0"
                                "C to {} RPM at {} \xC2\xB0"
                                "C)",
                                curve->fromRpm, curve->fromCelsius, curve->toRpm, curve->toCelsius);
        return text;
    }
    case Kind::Rail: {
        auto rail = SuperIo::Rail(r.index);
        // The set voltage and the one the register stands for are both shown, as they are separate
        // values of the chip.
        return fmt::format("{} mV (register {}, reads {} mV)", chip.railSetting(rail),
                           chip.railRegister(rail), chip.railReading(rail));
    }
    }
    return "";
}

Json json(const SuperIo &chip, const Reading &r)
{
    // The keys zlhub's sensors gives the same things: "reading" in "unit".
    Json entry{{"name", path(r)}};
    switch (r.kind) {
    case Kind::Temperature: {
        auto sensor = SuperIo::Temperature(r.index);
        auto fault = chip.temperatureFault(sensor);
        // Null in place of a number keeps a faulty sensor from being taken for a real temperature;
        // both arms are wrapped in Json so that the conditional has one type.
        entry["reading"] = fault ? Json(nullptr) : Json(chip.temperature(sensor));
        entry["unit"] = "\xC2\xB0"
                        "C";
        entry["fault"] = fault.has_value();
        entry["faultCode"] = fault ? Json(*fault) : Json(nullptr);
        break;
    }
    case Kind::Fan: {
        auto fan = SuperIo::Fan(r.index);
        entry["reading"] = chip.fanRpm(fan);
        entry["unit"] = "RPM";
        auto curve = chip.fanCurve(fan);
        entry["curve"] = curve ? Json{{"fromCelsius", curve->fromCelsius},
                                      {"fromRpm", curve->fromRpm},
                                      {"toCelsius", curve->toCelsius},
                                      {"toRpm", curve->toRpm}}
                               : Json(nullptr);
        break;
    }
    case Kind::Rail: {
        // In volts, as zlhub reads the rails; the register and the voltage it stands for beside.
        auto rail = SuperIo::Rail(r.index);
        entry["reading"] = chip.railSetting(rail) / 1000.0;
        entry["unit"] = "V";
        entry["register"] = chip.railRegister(rail);
        entry["registerReading"] = chip.railReading(rail) / 1000.0;
        break;
    }
    }
    return entry;
}

Reading set(SuperIo &chip, const std::string &name, const std::string &value)
{
    // The fault prefix is tested apart because split finds no unit in such a value, yet it can
    // only be meant for a temperature.
    std::optional<Kind> unitKind =
        value.rfind("fault:", 0) == 0 ? Kind::Temperature : kindOfUnit(split(value).unit);
    std::vector<Reading> matches;
    std::string known;
    for (const Reading &r : all()) {
        known += (known.empty() ? "" : ", ") + path(r);
        // A bare key can match in several sections, a full path such as "fans.cpu" only in its
        // own.
        if (name == path(r) || name == keyOf(r))
            matches.push_back(r);
    }
    // The unit filters only when several readings match. A single match with the wrong unit goes
    // on to apply, whose error says which form that reading expects.
    if (matches.size() > 1 && unitKind) {
        std::erase_if(matches, [&](const Reading &r) { return r.kind != *unitKind; });
    }
    if (matches.empty())
        throw ToolError(fmt::format("no reading \"{}\": expected one of {}", name, known));
    if (matches.size() > 1)
        throw ToolError(
            fmt::format("\"{}\" names both {} and {}: give the full name, or a VALUE with its unit", name,
                        path(matches[0]), path(matches[1])));
    apply(chip, matches.front(), value);
    return matches.front();
}

} // namespace SensorReadings

} // namespace zlboard
