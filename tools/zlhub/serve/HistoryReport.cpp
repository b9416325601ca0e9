/*
 * Checks the history query's two numbers and writes a sensor history in three forms: JSON and CSV
 * over a window, and gauge lines from the latest sample alone. The window's series, the history's
 * channels and a sample's values and flags are matched purely by position, so a window must come
 * from the history it is passed with. A missing reading stays visible as missing: null in JSON, an
 * empty field in CSV, no value line among the gauges. Nothing is kept between calls.
 */
#include "tools/zlhub/serve/HistoryReport.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace zlhub {

namespace HistoryReport {

namespace {

using JsonStyle::Json;

// An absent parameter is no error and stays empty; one that is present but malformed, the empty
// text included, throws BadHistoryQuery.
std::optional<double> parseNumber(const char *what, const std::optional<std::string> &text)
{
    if (!text)
        return std::nullopt;
    // A plain decimal number: no sign but "-", no hex, no "inf" or "nan", nothing after it.
    const std::string &s = *text;
    // The character set comes first because from_chars itself would accept "inf" and "nan". "1e3"
    // passes and gives 1000, while "5s" is refused here.
    bool plain =
        !s.empty() && s.find_first_not_of("0123456789.-eE+") == std::string::npos &&
        (std::isdigit(static_cast<unsigned char>(s.front())) || s.front() == '-' || s.front() == '.');
    double value = 0;
    if (plain) {
        // The set alone lets "1-2" through; from_chars stops at the second sign, so `end` falls
        // short and the text is refused. "1e999" fails as out of range.
        auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
        plain = error == std::errc() && end == s.data() + s.size() && std::isfinite(value);
    }
    // Only the first 40 bytes are quoted back, which bounds the message however long the parameter
    // was.
    if (!plain)
        throw BadHistoryQuery(fmt::format("{} \"{}\": expected a number of seconds", what, s.substr(0, 40)));
    return value;
}

// A CSV field: quoted when it holds a comma, a quote or a line break (as sensors --log writes them).
std::string csvField(const std::string &text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    // A quote inside the field is doubled, so a"b becomes "a""b" with its enclosing quotes.
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

Json number(const std::optional<double> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json column(const std::vector<std::optional<double>> &values)
{
    Json json = Json::array();
    for (const std::optional<double> &value : values)
        json.push_back(number(value));
    return json;
}

// vector<bool> hands out proxies instead of references, so the elements are taken as plain bool
// and land in the JSON as true or false.
Json column(const std::vector<bool> &values)
{
    Json json = Json::array();
    for (bool value : values)
        json.push_back(value);
    return json;
}

std::string idText(ItemId id)
{
    return fmt::format("0x{:08X}", id);
}

// A label value of the text format: backslash, quote and line feed escaped.
std::string label(const std::string &text)
{
    // One pass over the input, so a backslash added for a quote is not escaped again. The
    // enclosing quotes are left to the caller.
    std::string escaped;
    for (char c : text) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

// metrics compares these names with those in kFamilies as text, so a spelling changed in one place
// must change in the other, or that dimension's readings vanish from the output.
const char *metricOf(Units::Dimension dimension)
{
    switch (dimension) {
    case Units::Dimension::Temperature:
        return "zlhub_sensor_celsius";
    case Units::Dimension::Speed:
        return "zlhub_sensor_rpm";
    case Units::Dimension::Voltage:
        return "zlhub_sensor_volts";
    case Units::Dimension::Power:
        return "zlhub_sensor_watts";
    default:
        return "zlhub_sensor_value";
    }
}

struct Family {
    const char *name;
    const char *help;
};

constexpr Family kFamilies[] = {
    {"zlhub_sensor_celsius", "Temperature reading in degrees Celsius."},
    {"zlhub_sensor_rpm", "Fan speed reading in revolutions per minute."},
    {"zlhub_sensor_volts", "Voltage reading in volts."},
    {"zlhub_sensor_watts", "Package power reading in watts."},
    {"zlhub_sensor_fault", "1 when the sensor answered a fault or could not be read."},
    {"zlhub_sensor_alarm", "1 when the reading crossed its threshold."},
};

} // namespace

// Only the form is checked, not the range: "-60" comes back as -60.
Query parseQuery(const std::optional<std::string> &since, const std::optional<std::string> &step)
{
    return {parseNumber("since", since), parseNumber("step", step)};
}

Json json(const SensorHistory &history, const SensorHistory::Window &window)
{
    Json sensors = Json::array();
    for (std::size_t c = 0; c < history.channels().size(); ++c) {
        const Channel &channel = history.channels()[c];
        // Asked for by channel alone, so lowest, highest and mean do not depend on the window,
        // unlike the columns below.
        const SensorHistory::Figures figures = history.figures(c);
        const SensorHistory::Series &series = window.series[c];
        sensors.push_back(Json{{"id", idText(channel.id)},
                               {"name", channel.name},
                               {"unit", channel.unit},
                               {"min", number(channel.min)},
                               {"max", number(channel.max)},
                               {"lowest", number(figures.lowest)},
                               {"highest", number(figures.highest)},
                               {"mean", number(figures.mean)},
                               {"values", column(series.mean)},
                               {"low", column(series.low)},
                               {"high", column(series.high)},
                               {"faults", column(series.faults)},
                               {"alarms", column(series.alarms)}});
    }
    Json times = Json::array();
    for (double time : window.times)
        times.push_back(time);
    return Json{{"interval", history.interval()},
                {"duration", history.duration()},
                {"step", window.step},
                {"from", number(window.from)},
                {"to", number(window.to)},
                {"times", times},
                {"sensors", sensors}};
}

std::string csv(const SensorHistory &history, const SensorHistory::Window &window)
{
    std::string text = "time";
    for (const Channel &channel : history.channels()) {
        // A name that ends in its unit already ("PPT Value[W]") is not given it twice.
        const std::string unit = fmt::format("[{}]", channel.unit);
        // The size is compared first because the subtraction is unsigned and would wrap for a name
        // shorter than its unit. A channel "CPU" in "V" is headed "CPU [V]".
        const bool named = channel.name.size() >= unit.size() &&
                           channel.name.compare(channel.name.size() - unit.size(), unit.size(), unit) == 0;
        text += "," + csvField(named ? channel.name : fmt::format("{} {}", channel.name, unit));
    }
    text += "\n";
    for (std::size_t k = 0; k < window.times.size(); ++k) {
        text += fmt::format("{}", window.times[k]);
        // A missing mean still writes its comma, which keeps later fields under their own heading:
        // 45.5, none and 1.25 at time 2.5 give "2.5,45.5,,1.25".
        for (const SensorHistory::Series &series : window.series)
            text += series.mean[k] ? fmt::format(",{}", *series.mean[k]) : std::string(",");
        text += "\n";
    }
    return text;
}

std::string metrics(const SensorHistory &history)
{
    // Before the first sample there is nothing to report, and the text is empty, without even the
    // HELP and TYPE lines.
    std::optional<Sample> latest = history.latest();
    if (!latest)
        return {};
    std::string text;
    // Families outside, channels inside: the text format wants all lines of one metric together
    // under their HELP and TYPE lines.
    for (const Family &family : kFamilies) {
        std::string lines;
        for (std::size_t c = 0; c < history.channels().size(); ++c) {
            const Channel &channel = history.channels()[c];
            // Doubled braces are fmt's escape for a literal brace; the label set itself is written
            // in single ones.
            const std::string labels =
                fmt::format("{{id=\"{}\",name=\"{}\"}}", idText(channel.id), label(channel.name));
            const uint8_t flags = latest->flags[c];
            const std::string name = family.name;
            // `name` is a std::string so that this compares characters; two const char pointers
            // would be compared by address. A channel without a value is left out here but still
            // gets its fault and alarm lines.
            if (name == metricOf(channel.dimension) && latest->values[c])
                lines += fmt::format("{}{} {}\n", family.name, labels, *latest->values[c]);
            else if (name == "zlhub_sensor_fault")
                lines += fmt::format("{}{} {}\n", family.name, labels,
                                     flags & (SampleFlag::kFault | SampleFlag::kFailed) ? 1 : 0);
            else if (name == "zlhub_sensor_alarm")
                lines += fmt::format("{}{} {}\n", family.name, labels, flags & SampleFlag::kAlarm ? 1 : 0);
        }
        // The lines were gathered apart so that a family without a single reading, such as watts
        // on a board with no power channel, leaves no bare heading.
        if (!lines.empty())
            text +=
                fmt::format("# HELP {} {}\n# TYPE {} gauge\n", family.name, family.help, family.name) + lines;
    }
    return text;
}

} // namespace HistoryReport

} // namespace zlhub
