/*
 * Builds the fan document by walking the header table and joining three sources by id or index:
 * setting items read one at a time, a single sensor pass taken up front, and the curves handed in
 * by the caller. Helpers turn an absent item or reading into an empty value rather than an error,
 * so one header's gap becomes a null in its entry and the other headers are still reported. The
 * present point is worked out last, since it needs the speed, the hottest source and the curve
 * together.
 */
#include "tools/zlhub/serve/FanReport.h"

#include "tools/zlhub/EntryLists.h"
#include "tools/zlhub/FanHeaders.h"
#include "tools/zlhub/ItemText.h"
#include "tools/zlhub/Sensors.h"

#include <fmt/format.h>

namespace zlhub::serve {

namespace {

using Json = JsonStyle::Json;

constexpr ItemId kMultiSourceSwitch = 0x040D002B;

std::string hexId(ItemId id)
{
    return fmt::format("0x{:08X}", id);
}

const HubItem *itemWithId(const PluginCatalogue &catalogue, ItemId id)
{
    // An id of 0 is answered without a search, so a header field holding 0 comes out as null.
    if (id == 0)
        return nullptr;
    for (const HubItem &item : catalogue.items())
        if (item.id() == id)
            return &item;
    return nullptr;
}

// A setting item's value and what it stands for; null when the board has no such item.
Json setting(const PluginCatalogue &catalogue, ItemId id)
{
    const HubItem *item = itemWithId(catalogue, id);
    if (item == nullptr)
        return nullptr;
    CallResult got = item->get(std::nullopt);
    // Both statuses count as an answer. With any other, value and label stay null, but the status
    // is still reported, which tells a failed read from an item the board lacks.
    bool ok = got.status == 1 || got.status == 33;
    Json label = nullptr;
    if (ok) {
        if (auto text = ItemText::valueLabel(*item, got.value))
            label = *text;
    }
    return Json{{"idHex", hexId(id)},
                {"value", ok ? Json(got.value) : Json(nullptr)},
                {"label", label},
                {"status", got.status}};
}

// The result points into `readings`, so it holds only while that vector lives unchanged.
const SensorReading *readingOf(const std::vector<SensorReading> &readings, ItemId id)
{
    for (const SensorReading &reading : readings)
        if (reading.item->id() == id)
            return &reading;
    return nullptr;
}

// Takes null so that a readingOf result can be passed straight in: no reading and a reading
// without an amount both come out empty.
std::optional<double> value(const SensorReading *reading)
{
    if (reading == nullptr || !reading->amount)
        return std::nullopt;
    return Sensors::inUnit(reading->dimension, *reading->amount);
}

Json number(std::optional<double> v)
{
    return v ? Json(*v) : Json(nullptr);
}

// The temperatures the host chose for the fan, as "VEXFAN Multi Source Switch" answers them.
std::vector<uint32_t> hostSources(const PluginCatalogue &catalogue, uint32_t fanIndex)
{
    const HubItem *item = itemWithId(catalogue, kMultiSourceSwitch);
    if (item == nullptr)
        return {};
    CallResult got = item->get(std::vector<uint8_t>(EntryLists::defaultAreaSize, 0xFF), fanIndex);
    if (got.status != 1 && got.status != 33)
        return {};
    return EntryLists::meaning(kMultiSourceSwitch, EntryLists::decode(got.area), fanIndex, false).sources;
}

// Where the curve gives `rpm`: the temperature between its ends, or an end for a speed at or past it.
double onCurve(const FanCurve &curve, double rpm)
{
    // Equal end speeds must leave here, as the division below would otherwise be by zero.
    if (curve.toRpm == curve.fromRpm || rpm <= curve.fromRpm)
        return curve.fromCelsius;
    if (rpm >= curve.toRpm)
        return curve.toCelsius;
    // With 600 rpm at 40 degrees and 1600 rpm at 80, a speed of 1100 gives 40 + 500 * 40 / 1000 =
    // 60 degrees.
    return curve.fromCelsius + (rpm - curve.fromRpm) * (curve.toCelsius - curve.fromCelsius) /
                                   (double(curve.toRpm) - double(curve.fromRpm));
}

} // namespace

Json fanReport(const PluginCatalogue &catalogue, const FanCurves *curves)
{
    // Read once before the loop, so speeds and source temperatures of all headers come from the
    // same pass.
    std::vector<SensorReading> readings = Sensors::read(catalogue);
    Json headers = Json::array();
    // The table's length is not known here; the first index without a header ends the loop.
    for (uint32_t index = 0;; ++index) {
        const FanHeader *header = FanHeaders::byIndex(index);
        if (header == nullptr)
            break;
        Json entry{{"index", index}, {"header", header->header}, {"record", header->record}};
        entry["control"] = setting(catalogue, header->control);
        entry["mode"] = setting(catalogue, header->mode);

        const SensorReading *speed = readingOf(readings, header->speed);
        std::optional<double> rpm = value(speed);
        entry["speed"] = speed == nullptr
                             ? Json(nullptr)
                             : Json{{"idHex", hexId(header->speed)},
                                    {"reading", number(rpm)},
                                    {"fault", speed->fault},
                                    {"alarm", speed->alarm()},
                                    {"min", speed->min ? Json(Sensors::inUnit(speed->dimension, *speed->min))
                                                       : Json(nullptr)}};

        Json sources = Json::array();
        // Starts empty rather than at 0, so a first reading below zero still counts. Readings of
        // 45, none and 62 leave 62, and the source without a reading is still listed, with null.
        std::optional<double> hottest;
        for (uint32_t id : hostSources(catalogue, index)) {
            std::optional<double> celsius = value(readingOf(readings, id));
            if (celsius && (!hottest || *celsius > *hottest))
                hottest = celsius;
            sources.push_back(
                {{"idHex", hexId(id)}, {"name", EntryLists::sourceName(id)}, {"reading", number(celsius)}});
        }
        entry["source"] = {{"sources", sources}};

        // The curves have a fixed number of slots, so a header with an index past them gets no
        // curve instead of a read beyond the array.
        const std::optional<FanCurve> *curve =
            curves != nullptr && index < curves->size() ? &(*curves)[index] : nullptr;
        // Two things can be absent: the slot itself, and the curve within it.
        if (curve != nullptr && *curve) {
            const FanCurve &c = **curve;
            entry["curve"] = Json::array({{{"celsius", c.fromCelsius}, {"rpm", c.fromRpm}},
                                          {{"celsius", c.toCelsius}, {"rpm", c.toRpm}}});
            // A point needs a measured speed, even when a source temperature is known. At 1100 rpm
            // with a hottest source of 62 it is (62, 1100), which may lie off the line; without a
            // source, onCurve places it on the line.
            if (rpm) {
                entry["point"] = hottest
                                     ? Json{{"celsius", *hottest}, {"rpm", *rpm}, {"from", "sources"}}
                                     : Json{{"celsius", onCurve(c, *rpm)}, {"rpm", *rpm}, {"from", "speed"}};
            } else {
                entry["point"] = nullptr;
            }
        } else {
            entry["curve"] = nullptr;
            entry["point"] = nullptr;
        }
        headers.push_back(std::move(entry));
    }
    return headers;
}

} // namespace zlhub::serve
