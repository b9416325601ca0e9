/*
 * Keeps the sampled rounds in a ring of fixed size and answers queries on them. append() stores
 * each value as a whole number of the channel's finest unit and also adds it to a summary of its
 * block of slots, so figures() can cover the whole ring without visiting each slot. window()
 * groups the stored samples into evenly spaced points, which json() and csv() hand to
 * HistoryReport. head_ is the slot to be written next and size_ the number filled; values_ and
 * flags_ hold one entry a channel for each slot.
 */
#include "tools/zlhub/serve/SensorHistory.h"

#include "tools/zlhub/Sensors.h"
#include "tools/zlhub/serve/HistoryReport.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zlhub {

namespace {

constexpr uint8_t kKeptFlags = SampleFlag::kFault | SampleFlag::kAlarm | SampleFlag::kFailed;
constexpr uint8_t kFaultFlags = SampleFlag::kFault | SampleFlag::kFailed;

// The slots of a ring of `duration` seconds at one every `interval`; 0 for a ring that cannot be.
std::size_t slotsFor(double interval, double duration)
{
    // Testing for the valid case and negating it also turns away NaN and infinity before anything
    // is divided.
    if (!(std::isfinite(interval) && interval > 0 && std::isfinite(duration) && duration >= interval))
        return 0;
    // The small allowance keeps a quotient a rounding error above a whole number from costing an
    // extra slot: 3.0000000000000004 gives 3, while 10 s at 3 s still gives 4.
    double slots = std::ceil(duration / interval - 1e-9);
    return slots > double(std::numeric_limits<uint32_t>::max()) ? 0 : std::size_t(slots);
}

std::size_t blocksFor(std::size_t slots)
{
    // Rounds up, so a last block that is only partly used has a summary too.
    return (slots + SensorHistory::kBlock - 1) / SensorHistory::kBlock;
}

// A value in a channel's unit as a whole number of its finest unit; null when it is none or does not
// fit in 32 bits.
std::optional<int32_t> amountOf(const std::optional<float> &value, int64_t scale)
{
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    // With a scale of 1000, 1.2344 becomes 1234. The range is tested on the double, because
    // converting one that does not fit to int32_t is undefined.
    double amount = std::round(double(*value) * double(scale));
    if (amount < double(std::numeric_limits<int32_t>::min()) ||
        amount > double(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return int32_t(amount);
}

} // namespace

void SensorHistory::Summary::add(int32_t amount)
{
    // While count is 0, low and high mean nothing and are replaced, so a zeroed Summary is a valid
    // empty one.
    low = count == 0 ? amount : std::min(low, amount);
    high = count == 0 ? amount : std::max(high, amount);
    sum += amount;
    count++;
}

void SensorHistory::Summary::add(const Summary &other)
{
    // The zeros of an empty summary would otherwise pull low or high towards 0.
    if (other.count == 0)
        return;
    low = count == 0 ? other.low : std::min(low, other.low);
    high = count == 0 ? other.high : std::max(high, other.high);
    sum += other.sum;
    count += other.count;
}

SensorHistory::SensorHistory(std::vector<Channel> channels, double intervalSeconds, double durationSeconds)
    : channels_(std::move(channels)), interval_(intervalSeconds), duration_(durationSeconds),
      capacity_(slotsFor(intervalSeconds, durationSeconds))
{
    // capacity_ is already computed at this point, but slotsFor() answers 0 for bad input, so
    // nothing is allocated until the interval, the duration and the memory limit have all been
    // checked.
    if (!(std::isfinite(intervalSeconds) && intervalSeconds > 0))
        throw std::invalid_argument(fmt::format(
            "a history interval of {} s: expected a positive number of seconds", intervalSeconds));
    if (capacity_ == 0)
        throw std::invalid_argument(
            fmt::format("a history of {} s at {} s: expected a duration of at least the interval",
                        durationSeconds, intervalSeconds));
    std::size_t needed = bytesFor(channels_.size(), intervalSeconds, durationSeconds);
    if (needed > kMaxBytes)
        throw std::invalid_argument(
            fmt::format("a history of {} s at {} s of {} readings would take {} MiB; at most "
                        "{} MiB: a shorter history or a longer interval",
                        durationSeconds, intervalSeconds, channels_.size(), needed >> 20, kMaxBytes >> 20));
    // The scale is how many finest units make one of the channel's unit: if one amount is 0.001,
    // it is 1000. Rounding removes the error of the division.
    for (const Channel &channel : channels_)
        scales_.push_back(std::llround(1.0 / Sensors::inUnit(channel.dimension, 1)));
    const std::size_t n = channels_.size();
    times_.assign(capacity_, 0.0);
    values_.assign(capacity_ * n, 0);
    flags_.assign(capacity_ * n, 0);
    blocks_.assign(blocksFor(capacity_) * n, Summary{});
}

// Estimates the size before a ring is made, leaving out the text of the channel names, which
// bytes() counts. A result beyond size_t is given as its maximum, so comparing it with a limit
// still works.
std::size_t SensorHistory::bytesFor(std::size_t channels, double intervalSeconds, double durationSeconds)
{
    // In floating point: a ring too large to make may be larger than a size_t counts.
    double slots = double(slotsFor(intervalSeconds, durationSeconds));
    double n = double(channels);
    double bytes = double(sizeof(SensorHistory)) + slots * double(sizeof(double)) +
                   slots * n * double(sizeof(int32_t) + sizeof(uint8_t)) +
                   double(blocksFor(std::size_t(slots))) * n * double(sizeof(Summary)) +
                   n * double(sizeof(Channel) + sizeof(int64_t));
    return bytes >= double(std::numeric_limits<std::size_t>::max()) ? std::numeric_limits<std::size_t>::max()
                                                                    : std::size_t(bytes);
}

std::size_t SensorHistory::bytes() const
{
    std::size_t names = 0;
    for (const Channel &channel : channels_)
        names += channel.name.capacity() + channel.unit.capacity();
    return sizeof(SensorHistory) + times_.capacity() * sizeof(double) + values_.capacity() * sizeof(int32_t) +
           flags_.capacity() * sizeof(uint8_t) + blocks_.capacity() * sizeof(Summary) +
           channels_.capacity() * sizeof(Channel) + scales_.capacity() * sizeof(int64_t) + names;
}

void SensorHistory::append(const Sample &sample)
{
    const std::size_t n = channels_.size();
    // Checked before anything is written, so a sample that does not fit leaves the ring as it was.
    if (sample.values.size() != n || sample.flags.size() != n)
        throw std::invalid_argument(
            fmt::format("a sample of {} values and {} flags for a history of {} channels",
                        sample.values.size(), sample.flags.size(), n));
    const std::size_t slot = head_;
    // Points at the block's row of n summaries, one a channel.
    Summary *block = blocks_.data() + (slot / kBlock) * n;
    // The ring comes round to this block: what its summary held is being overwritten, and the slots
    // of it not overwritten yet are read again by figures() until they are.
    if (slot % kBlock == 0)
        std::fill(block, block + n, Summary{});
    times_[slot] = sample.time;
    for (std::size_t c = 0; c < n; ++c) {
        // Only the sample's own bits are taken over; kHasReading is added below when the value
        // could be stored.
        uint8_t flags = sample.flags[c] & kKeptFlags;
        std::optional<int32_t> amount = amountOf(sample.values[c], scales_[c]);
        if (amount) {
            flags |= kHasReading;
            block[c].add(*amount);
        }
        // The 0 is a placeholder that looks like a real reading, so code reading values_ must test
        // kHasReading first.
        values_[slot * n + c] = amount.value_or(0);
        flags_[slot * n + c] = flags;
    }
    head_ = (head_ + 1) % capacity_;
    size_ = std::min(size_ + 1, capacity_);
}

std::size_t SensorHistory::slotOf(std::size_t age) const
{
    // Age 0 is the oldest sample. Until the ring is full that is slot 0; afterwards it is head_,
    // so with 5 slots and head_ at 2, age 4 is slot 1, the newest.
    return size_ < capacity_ ? age : (head_ + age) % capacity_;
}

double SensorHistory::inUnit(std::size_t channel, int64_t amount) const
{
    return Sensors::inUnit(channels_[channel].dimension, amount);
}

std::optional<Sample> SensorHistory::latest() const
{
    if (size_ == 0)
        return std::nullopt;
    const std::size_t n = channels_.size();
    const std::size_t slot = slotOf(size_ - 1);
    Sample sample;
    sample.time = times_[slot];
    for (std::size_t c = 0; c < n; ++c) {
        uint8_t flags = flags_[slot * n + c];
        sample.values.push_back(flags & kHasReading
                                    ? std::optional<float>(float(inUnit(c, values_[slot * n + c])))
                                    : std::nullopt);
        // Strips kHasReading, which is internal to the ring; a null value tells the caller the
        // same.
        sample.flags.push_back(flags & kKeptFlags);
    }
    return sample;
}

SensorHistory::Figures SensorHistory::figures(std::size_t channel) const
{
    const std::size_t n = channels_.size();
    Summary whole;
    // Blocks not written yet have empty summaries and add nothing.
    for (std::size_t b = 0; b < blocksFor(capacity_); ++b)
        whole.add(blocks_[b * n + channel]);
    // Once the ring is full, the block of the latest slot still holds, after it, the oldest rounds.
    if (size_ == capacity_) {
        // With blocks of 4, 10 slots and the latest in slot 5, the summary of the second block
        // covers slots 4 and 5 only, so 6 and 7 are added one by one. The end is cut at capacity_
        // because the last block may be short.
        const std::size_t last = (head_ + capacity_ - 1) % capacity_;
        const std::size_t end = std::min((last / kBlock + 1) * kBlock, capacity_);
        for (std::size_t slot = last + 1; slot < end; ++slot) {
            if (flags_[slot * n + channel] & kHasReading)
                whole.add(values_[slot * n + channel]);
        }
    }
    Figures figures;
    if (whole.count > 0) {
        figures.lowest = inUnit(channel, whole.low);
        figures.highest = inUnit(channel, whole.high);
        // The mean is rounded to a whole finest unit, as the stored values are.
        figures.mean = inUnit(channel, std::llround(double(whole.sum) / double(whole.count)));
    }
    return figures;
}

// Throws BadHistoryQuery for a since or step it cannot use. An empty ring gives no times but still
// one series a channel, so callers can index series by channel.
SensorHistory::Window SensorHistory::window(std::optional<double> since, std::optional<double> step) const
{
    if (since && !(std::isfinite(*since) && *since >= 0))
        throw BadHistoryQuery(fmt::format(
            "since {}: expected a number of seconds before now (0 or more) or a Unix time", *since));
    if (step && !(std::isfinite(*step) && *step >= interval_))
        throw BadHistoryQuery(fmt::format(
            "step {}: expected a number of seconds of at least the interval, {}", *step, interval_));
    Window window;
    const std::size_t n = channels_.size();
    window.series.resize(n);
    if (size_ == 0) {
        window.step = step.value_or(interval_);
        return window;
    }
    const double oldest = times_[slotOf(0)];
    const double newest = times_[slotOf(size_ - 1)];
    double from = oldest;
    // A since above kUnixTimeFrom is an absolute time; a smaller one counts back from the newest
    // sample. Starting no earlier than the oldest avoids leading points with no data.
    if (since)
        from = std::max(oldest, *since > kUnixTimeFrom ? *since : newest - *since);
    if (!step) {
        double span = std::max(0.0, newest - from);
        // The default step is a whole number of intervals, at least one. If kDefaultPoints were
        // 101, a span of 1000 s at 2 s would give 5 intervals, a step of 10 s.
        double intervals = std::ceil(span / (interval_ * double(kDefaultPoints - 1)) - 1e-9);
        step = interval_ * std::max(1.0, intervals);
    }
    window.step = *step;
    window.to = newest;
    // A since after the newest sample is not an error: the window has its step and end but no
    // points.
    if (from > newest)
        return window;
    // Points start at multiples of the step, so they stay put as new samples arrive. From 1003 to
    // 1047 with a step of 10, start is 1000 and there are 5 points, 1000 to 1040.
    const double start = std::floor(from / *step) * *step;
    const double steps = std::floor((newest - start) / *step) + 1;
    // Has to come before the conversion to size_t and the allocations, whose size it bounds.
    if (steps > double(kMaxPoints))
        throw BadHistoryQuery(
            fmt::format("step {} gives {} points from {} to {}; at most {}: a larger step or a "
                        "later since",
                        *step, steps, from, newest, kMaxPoints));
    const std::size_t points = std::size_t(steps);
    window.from = start;
    window.times.resize(points);
    for (std::size_t k = 0; k < points; ++k)
        window.times[k] = start + double(k) * *step;

    std::vector<Summary> buckets(points * n);
    std::vector<uint8_t> seen(points * n, 0);
    for (std::size_t age = 0; age < size_; ++age) {
        const std::size_t slot = slotOf(age);
        const double time = times_[slot];
        // start may lie before from, so the first point can cover only the later part of its step.
        if (time < from)
            continue;
        const double k = std::floor((time - start) / *step);
        // newest is the time of the last sample appended, not necessarily the greatest, so a
        // sample can fall outside the points if the clock was set back. It is left out instead of
        // being written past the buckets.
        if (!(k >= 0 && k < steps))
            continue;
        const std::size_t bucket = std::size_t(k);
        for (std::size_t c = 0; c < n; ++c) {
            uint8_t flags = flags_[slot * n + c];
            // Flags are joined even without a reading, so a step of nothing but failed reads still
            // shows as a fault.
            seen[bucket * n + c] |= flags;
            if (flags & kHasReading)
                buckets[bucket * n + c].add(values_[slot * n + c]);
        }
    }
    for (std::size_t c = 0; c < n; ++c) {
        Series &series = window.series[c];
        series.mean.resize(points);
        series.low.resize(points);
        series.high.resize(points);
        series.faults.resize(points);
        series.alarms.resize(points);
        for (std::size_t k = 0; k < points; ++k) {
            const Summary &bucket = buckets[k * n + c];
            // Steps without a reading keep their place with no mean, low or high, so the points
            // stay evenly spaced.
            if (bucket.count > 0) {
                series.mean[k] = inUnit(c, std::llround(double(bucket.sum) / double(bucket.count)));
                series.low[k] = inUnit(c, bucket.low);
                series.high[k] = inUnit(c, bucket.high);
            }
            // A failed read and a fault code are reported alike here.
            series.faults[k] = (seen[k * n + c] & kFaultFlags) != 0;
            series.alarms[k] = (seen[k * n + c] & SampleFlag::kAlarm) != 0;
        }
    }
    return window;
}

JsonStyle::Json SensorHistory::json(std::optional<double> since, std::optional<double> step) const
{
    return HistoryReport::json(*this, window(since, step));
}

std::string SensorHistory::csv(std::optional<double> since, std::optional<double> step) const
{
    return HistoryReport::csv(*this, window(since, step));
}

} // namespace zlhub
