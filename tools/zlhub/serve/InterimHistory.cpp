/*
 * Reads the sensors one round at a time and keeps the rounds in a ring of fixed size, from which a
 * query is averaged into points and written as JSON or CSV. A SamplingRound turns the readings
 * into a Sample, append() stores it in the slot at next_, and json() and csv() go through
 * window(), which picks slots and settles the step, and points(), which groups them. Values and
 * flags lie in flat arrays, slot by slot with one entry a channel, so a sample must list its
 * values in channel order.
 */
#include "tools/zlhub/serve/InterimHistory.h"

#include "tools/zlhub/ItemText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zlhub::serve {

namespace {

// Bounds the number of steps a span is cut into when the query names none. A sample exactly at the
// end of the span opens one further point.
constexpr size_t kMostPoints = 1000;

// An amount that is not given stays null rather than becoming a threshold of 0.
std::optional<double> threshold(const SensorReading &reading, const std::optional<int64_t> &amount)
{
    if (!amount)
        return std::nullopt;
    return Sensors::inUnit(reading.dimension, *amount);
}

} // namespace

SamplingRound::SamplingRound(const PluginCatalogue &catalogue) : catalogue_(catalogue)
{
    // This first read only serves to learn the channels and their thresholds. Later rounds fill
    // their samples in the order of their own read, so the read must give the same items in the
    // same order each time for values to match channels_.
    readings_ = Sensors::read(catalogue_);
    for (const SensorReading &reading : readings_)
        channels_.push_back({reading.item->id(), ItemText::shownName(*reading.item),
                             Sensors::unitName(reading.dimension), threshold(reading, reading.min),
                             threshold(reading, reading.max)});
}

Sample SamplingRound::take(double time)
{
    readings_ = Sensors::read(catalogue_);
    Sample sample;
    sample.time = time;
    for (const SensorReading &reading : readings_) {
        // A reading without an amount keeps its place as null, since leaving it out would shift
        // the values after it to the wrong channels.
        sample.values.push_back(reading.amount ? std::optional<float>(static_cast<float>(
                                                     Sensors::inUnit(reading.dimension, *reading.amount)))
                                               : std::nullopt);
        sample.flags.push_back(
            static_cast<uint8_t>((reading.fault ? kSampleFault : 0) | (reading.alarm() ? kSampleAlarm : 0)));
    }
    return sample;
}

// The capacity rounds up, so 600 s at 7 s (85.7) gives 86 slots, and it is at least 1 because the
// slot arithmetic divides by it. The arrays are sized from the member channels_, the parameter
// having been moved from.
SensorHistory::SensorHistory(std::vector<Channel> channels, double intervalSeconds, double durationSeconds)
    : channels_(std::move(channels)), interval_(intervalSeconds), duration_(durationSeconds),
      capacity_(std::max<size_t>(1, static_cast<size_t>(std::ceil(durationSeconds / intervalSeconds)))),
      times_(capacity_, 0), values_(capacity_ * channels_.size(), std::numeric_limits<float>::quiet_NaN()),
      flags_(capacity_ * channels_.size(), 0)
{
}

// Overwrites the oldest sample once the ring is full. A sample shorter than the channel list is
// accepted: a missing value is stored as NaN and a missing flag as a fault.
void SensorHistory::append(const Sample &sample)
{
    times_[next_] = sample.time;
    for (size_t c = 0; c < channels_.size(); ++c) {
        const bool has = c < sample.values.size() && sample.values[c];
        values_[next_ * channels_.size() + c] =
            has ? *sample.values[c] : std::numeric_limits<float>::quiet_NaN();
        flags_[next_ * channels_.size() + c] = c < sample.flags.size() ? sample.flags[c] : kSampleFault;
    }
    next_ = (next_ + 1) % capacity_;
    size_ = std::min(size_ + 1, capacity_);
}

size_t SensorHistory::bytes() const
{
    return times_.size() * sizeof(double) + values_.size() * sizeof(float) + flags_.size();
}

double SensorHistory::latest() const
{
    // Adding capacity_ before taking 1 keeps the unsigned sum from wrapping when next_ is 0: with
    // 5 slots that gives slot 4.
    return size_ == 0 ? 0 : times_[(next_ + capacity_ - 1) % capacity_];
}

std::vector<size_t> SensorHistory::window(double since, double &step) const
{
    std::vector<size_t> slots;
    // A since above 1e9 is an absolute time. Anything smaller counts back from the latest sample,
    // not from the present: 60 with the latest at 1000 starts at 940.
    const double from = since > 1e9 ? since : latest() - since;
    for (size_t i = 0; i < size_; ++i) {
        // Walks from the oldest sample to the newest. With 5 slots, 3 samples and next_ at 3 it
        // starts at slot 0; when full with next_ at 2 it starts at slot 2, the next to be
        // overwritten.
        size_t slot = (next_ + capacity_ - size_ + i) % capacity_;
        if (times_[slot] >= from)
            slots.push_back(slot);
    }
    // A step of 0 or less asks for an automatic one: a span of 10000 s gives 10 s, unless the
    // interval is longer.
    if (step <= 0) {
        double span = slots.empty() ? 0 : times_[slots.back()] - times_[slots.front()];
        step = std::max(interval_, span / kMostPoints);
    }
    step = std::max(step, interval_);
    return slots;
}

std::vector<std::vector<SensorHistory::Point>> SensorHistory::points(double since, double step,
                                                                     std::vector<double> &times) const
{
    // The step is a copy here, raised to the interval if it was smaller. The caller's times must
    // be empty on entry, as they are indexed together with the buckets below.
    std::vector<size_t> slots = window(since, step);
    std::vector<std::vector<Point>> channels(channels_.size());
    if (slots.empty())
        return channels;
    const double from = times_[slots.front()];
    std::vector<std::vector<size_t>> buckets;
    for (size_t slot : slots) {
        // Steps are counted from the first sample shown: from 100 with a step of 10, a sample at
        // 125 falls in bucket 2, whose time is 120.
        size_t bucket = static_cast<size_t>((times_[slot] - from) / step);
        // Exact comparison works because both sides come from the same expression. Only the last
        // bucket is looked at, which relies on the slots being oldest first. A step without
        // samples gets no point, so times may have gaps.
        if (buckets.empty() || times.back() != from + static_cast<double>(bucket) * step) {
            buckets.emplace_back();
            times.push_back(from + static_cast<double>(bucket) * step);
        }
        buckets.back().push_back(slot);
    }
    for (size_t c = 0; c < channels_.size(); ++c) {
        for (size_t b = 0; b < buckets.size(); ++b) {
            Point point{times[b], std::nullopt, std::nullopt, std::nullopt, false, false};
            double sum = 0;
            size_t count = 0;
            for (size_t slot : buckets[b]) {
                float value = values_[slot * channels_.size() + c];
                uint8_t flags = flags_[slot * channels_.size() + c];
                // One flagged sample marks the whole point. Flags are gathered before the NaN test
                // so that a sample without a value still counts here.
                point.fault = point.fault || (flags & kSampleFault) != 0;
                point.alarm = point.alarm || (flags & kSampleAlarm) != 0;
                if (std::isnan(value))
                    continue;
                sum += value;
                ++count;
                point.low = point.low ? std::min(*point.low, double(value)) : value;
                point.high = point.high ? std::max(*point.high, double(value)) : value;
            }
            // A point with no readings keeps its mean, low and high null, which also avoids
            // dividing by zero.
            if (count > 0)
                point.mean = sum / static_cast<double>(count);
            channels[c].push_back(point);
        }
    }
    return channels;
}

nlohmann::json SensorHistory::json(double since, double step) const
{
    std::vector<double> times;
    double shown = step;
    // Called only to settle the step in shown, so that the step reported in the document is the
    // one the points are made with.
    window(since, shown);
    std::vector<std::vector<Point>> channels = points(since, shown, times);
    auto optional = [](const std::optional<double> &v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
    };
    nlohmann::ordered_json document;
    document["interval"] = interval_;
    document["duration"] = duration_;
    document["step"] = shown;
    document["from"] = times.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(times.front());
    document["to"] = times.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(times.back());
    document["times"] = times;
    document["sensors"] = nlohmann::ordered_json::array();
    for (size_t c = 0; c < channels_.size(); ++c) {
        nlohmann::ordered_json sensor;
        sensor["id"] = fmt::format("0x{:08X}", channels_[c].id);
        sensor["name"] = channels_[c].name;
        sensor["unit"] = channels_[c].unit;
        sensor["min"] = optional(channels_[c].min);
        sensor["max"] = optional(channels_[c].max);
        // Starting as arrays, these are written as [] and not null when there are no points.
        nlohmann::ordered_json values = nlohmann::ordered_json::array(), low = values, high = values,
                               faults = values, alarms = values;
        for (const Point &point : channels[c]) {
            values.push_back(optional(point.mean));
            low.push_back(optional(point.low));
            high.push_back(optional(point.high));
            faults.push_back(point.fault);
            alarms.push_back(point.alarm);
        }
        sensor["values"] = values;
        sensor["low"] = low;
        sensor["high"] = high;
        sensor["faults"] = faults;
        sensor["alarms"] = alarms;
        document["sensors"].push_back(sensor);
    }
    // Going through the text turns the ordered document into the plain json type that is returned,
    // whose objects keep their keys sorted by name.
    return nlohmann::json::parse(document.dump());
}

std::string SensorHistory::csv(double since, double step) const
{
    std::vector<double> times;
    double shown = step;
    window(since, shown);
    std::vector<std::vector<Point>> channels = points(since, shown, times);
    std::string text = "time";
    for (const Channel &channel : channels_)
        text += fmt::format(",{} [{}]", channel.name, channel.unit);
    text += "\n";
    for (size_t p = 0; p < times.size(); ++p) {
        text += fmt::format("{}", times[p]);
        // A point without a mean leaves its cell empty but keeps the comma, so the columns stay
        // aligned. Each channel has one point for each entry of times, which makes p valid in all
        // of them.
        for (const std::vector<Point> &channel : channels)
            text += channel[p].mean ? fmt::format(",{}", *channel[p].mean) : ",";
        text += "\n";
    }
    return text;
}

} // namespace zlhub::serve
