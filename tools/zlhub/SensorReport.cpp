/*
 * Turns readings that Sensors has already taken into output: an aligned table, JSON records, and
 * the CSV rows or JSON lines of a log. Amounts stay in the finest unit until a Sensors function
 * scales them. The table and the records serve a plain run and a watch alike: a null `extremes`
 * leaves the lowest and highest out, otherwise it must hold one entry for each reading in the same
 * order, since both are indexed together unchecked.
 */
#include "tools/zlhub/SensorReport.h"

#include "tools/common/Board.h"
#include "tools/common/UtcTime.h"
#include "tools/zlhub/ItemText.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace zlhub {

namespace SensorReport {

namespace {

using JsonStyle::Json;

std::string nameOf(const SensorReading &r)
{
    return r.item->name() ? *r.item->name() : "-";
}

std::string valueText(const SensorReading &r)
{
    // The fault goes first because a faulty reading has no amount either: it would otherwise come
    // out as N/A with a status that says success.
    if (r.fault)
        return "FAULT";
    if (r.amount)
        return Sensors::text(r.dimension, *r.amount);
    return fmt::format("N/A ({})", ItemText::status(r.reading.status));
}

// "min = 600 RPM, lowest = 0 RPM, highest = 900 RPM, range 200 RPM to 7200 RPM"
std::string detailText(const SensorReading &r, const SensorExtremes *extremes)
{
    std::string text;
    // Puts the comma before each part but the first, so it does not matter which of the optional
    // parts are there.
    auto add = [&](const std::string &part) { text += (text.empty() ? "" : ", ") + part; };
    if (r.min)
        add("min = " + Sensors::text(r.dimension, *r.min));
    if (r.max)
        add("max = " + Sensors::text(r.dimension, *r.max));
    // Testing `lowest` is enough for both, as SensorExtremes::add sets the two together.
    if (extremes && extremes->lowest)
        add(fmt::format("lowest = {}, highest = {}", Sensors::text(r.dimension, *extremes->lowest),
                        Sensors::text(r.dimension, *extremes->highest)));
    add(fmt::format("range {} to {}", Sensors::text(r.dimension, r.rangeLow),
                    Sensors::text(r.dimension, r.rangeHigh)));
    return text;
}

Json amountJson(const SensorReading &r, const std::optional<int64_t> &amount)
{
    // A missing amount is null rather than 0, which is a true reading of a stopped fan.
    return amount ? Json(Sensors::inUnit(r.dimension, *amount)) : Json(nullptr);
}

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string &text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    // Doubles each quote inside the field: CPU "A" becomes "CPU ""A""".
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string csvNumber(const SensorReading &r, const std::optional<int64_t> &amount)
{
    // An empty field keeps the later columns in place when there is no amount.
    return amount ? Sensors::number(r.dimension, *amount) : "";
}

// Each record of a log's round: what was read, not the watch's extremes.
Json logRecord(const SensorReading &r)
{
    return Json{{"id", r.item->id()},
                {"idHex", fmt::format("0x{:08X}", r.item->id())},
                {"name", ItemText::shownName(*r.item)},
                {"reading", amountJson(r, r.amount)},
                {"unit", Sensors::unitName(r.dimension)},
                {"fault", r.fault},
                {"alarm", r.alarm()},
                {"min", amountJson(r, r.min)},
                {"max", amountJson(r, r.max)}};
}

} // namespace

Stamp now(uint32_t round)
{
    return {round, UtcTime::now(true), Board::tickCount()};
}

std::string text(const std::vector<SensorReading> &readings, const std::vector<SensorExtremes> *extremes)
{
    size_t nameWidth = 0, valueWidth = 0;
    for (const SensorReading &r : readings) {
        // Counts the colon that the second loop adds to the name: CPU needs a width of 4.
        nameWidth = std::max(nameWidth, nameOf(r).size() + 1);
        valueWidth = std::max(valueWidth, valueText(r).size());
    }
    std::string text;
    for (size_t i = 0; i < readings.size(); ++i) {
        const SensorReading &r = readings[i];
        text += fmt::format("{:<{}}  {:>{}}  ({}){}\n", nameOf(r) + ":", nameWidth, valueText(r), valueWidth,
                            detailText(r, extremes ? &(*extremes)[i] : nullptr), r.alarm() ? "  ALARM" : "");
    }
    return text;
}

Json records(const std::vector<SensorReading> &readings, const std::vector<SensorExtremes> *extremes)
{
    // Made an array explicitly, so no readings give [] and not null.
    Json records = Json::array();
    for (size_t i = 0; i < readings.size(); ++i) {
        const SensorReading &r = readings[i];
        // `value` is the item's raw answer, given as signed, whatever the status; `reading` is the
        // scaled amount. A temperature sensor's fault thus shows value -3000 next to a null
        // reading.
        Json record{
            {"id", r.item->id()},
            {"idHex", fmt::format("0x{:08X}", r.item->id())},
            {"name", ItemText::shownName(*r.item)},
            {"status", r.reading.status},
            {"statusName", ItemText::statusName(r.reading.status)},
            {"value", static_cast<int32_t>(r.reading.value)},
            {"reading", amountJson(r, r.amount)},
            {"unit", Sensors::unitName(r.dimension)},
            {"fault", r.fault},
            {"alarm", r.alarm()},
            {"min", amountJson(r, r.min)},
            {"max", amountJson(r, r.max)},
            {"rangeLow", Sensors::inUnit(r.dimension, r.rangeLow)},
            {"rangeHigh", Sensors::inUnit(r.dimension, r.rangeHigh)},
        };
        if (extremes) {
            record["lowest"] = amountJson(r, (*extremes)[i].lowest);
            record["highest"] = amountJson(r, (*extremes)[i].highest);
        }
        records.push_back(std::move(record));
    }
    return records;
}

std::string stampText(const Stamp &stamp)
{
    return fmt::format("Round {} at {}, board clock {} ms\n", stamp.round, stamp.time, stamp.boardClockMs);
}

Json round(const Stamp &stamp, const std::vector<SensorReading> &readings,
           const std::vector<SensorExtremes> *extremes)
{
    return Json{{"round", stamp.round},
                {"time", stamp.time},
                {"boardClockMs", stamp.boardClockMs},
                {"readings", records(readings, extremes)}};
}

std::string csvHeader()
{
    // The names follow the order of the fields in csvRows; a change to one needs the same change
    // in the other.
    return "time,boardClockMs,id,name,reading,unit,fault,alarm,min,max\n";
}

std::string csvRows(const Stamp &stamp, const std::vector<SensorReading> &readings)
{
    std::string rows;
    // Only the name goes through csvField. The round's number has no column here, unlike in
    // jsonLine, and the stamp is repeated in each row.
    for (const SensorReading &r : readings)
        rows += fmt::format("{},{},0x{:08X},{},{},{},{},{},{},{}\n", stamp.time, stamp.boardClockMs,
                            r.item->id(), csvField(nameOf(r)), csvNumber(r, r.amount),
                            Sensors::unitName(r.dimension), r.fault ? "true" : "false",
                            r.alarm() ? "true" : "false", csvNumber(r, r.min), csvNumber(r, r.max));
    return rows;
}

std::string jsonLine(const Stamp &stamp, const std::vector<SensorReading> &readings)
{
    Json records = Json::array();
    for (const SensorReading &r : readings)
        records.push_back(logRecord(r));
    Json line{{"round", stamp.round},
              {"time", stamp.time},
              {"boardClockMs", stamp.boardClockMs},
              {"readings", records}};
    // An indent of -1 keeps the dump on one line, with line breaks in a name escaped, so the
    // newline added here is the only one. The replace handler puts U+FFFD for bytes that are not
    // UTF-8, where the default would throw.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace SensorReport

} // namespace zlhub
