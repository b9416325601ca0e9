// The service's history of its sampling rounds: a fixed ring of the last `duration` seconds at one
// round every `interval` seconds, its memory allocated once when it is made. Each slot keeps the
// round's time and, for every channel, its reading as a whole number of the dimension's finest unit
// (millidegrees, thousandths of an RPM, microvolts, milliwatts: exact in 32 bits for every reading
// the monitor gives) and a byte of flags (fault, alarm, failed read, a reading present): 8 bytes a
// round and 5 a channel.
//
// The lowest, highest and mean reading of every channel over the whole ring are kept by blocks of
// kBlock slots: each block keeps its channels' lowest, highest, sum and count of readings, and a
// block is emptied when the ring comes round to write its first slot again. The figures of the ring
// are those of every block, and of the slots of the block being written that are not overwritten
// yet, which are read again: so a reading that leaves the ring leaves its lowest and highest too.
//
// Queries downsample a span of the ring into steps: for each step of `step` seconds (aligned to
// multiples of the step) the mean, lowest and highest reading within it, and whether any round in it
// saw a fault (or a failed read) or an alarm.
//
// Not safe for use from two threads at once: the service's worker appends, and queries run where the
// service serialises them with the appends.
#pragma once

#include "tools/common/JsonStyle.h"
#include "tools/zlhub/serve/SamplingRound.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zlhub {

// A query the history cannot answer (since or step not numbers, a step below the interval, too many
// points): the service answers it with 400 and this message.
class BadHistoryQuery : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

class SensorHistory {
  public:
    static constexpr std::size_t kBlock = 128;
    // The points a query gives at most, and those its default step aims for.
    static constexpr std::size_t kMaxPoints = 100000;
    static constexpr std::size_t kDefaultPoints = 1000;
    // A since above this is a Unix time, at most this is seconds before the latest round.
    static constexpr double kUnixTimeFrom = 1e9;
    // The most memory a history may be made with.
    static constexpr std::size_t kMaxBytes = std::size_t(1) << 30;

    // std::invalid_argument with a message for an interval that is not a positive number of seconds,
    // a duration shorter than the interval, or a ring of more than kMaxBytes.
    SensorHistory(std::vector<Channel> channels, double intervalSeconds, double durationSeconds);

    // The memory a history of `channels` channels would hold (what bytes() gives once made, less the
    // channels' names).
    static std::size_t bytesFor(std::size_t channels, double intervalSeconds, double durationSeconds);

    // Writes the round into the next slot, over the oldest once the ring is full; allocates nothing.
    // std::invalid_argument for a sample without one value and one flag byte a channel.
    void append(const Sample &sample);

    const std::vector<Channel> &channels() const { return channels_; }
    double interval() const { return interval_; }
    double duration() const { return duration_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t size() const { return size_; }
    // The memory the history holds, fixed when it is made.
    std::size_t bytes() const;

    // The latest round as it was appended (values rounded to the finest unit); null when empty.
    std::optional<Sample> latest() const;

    // The lowest, highest and mean reading of a channel over the whole ring, in its unit; null
    // without a reading.
    struct Figures {
        std::optional<double> lowest;
        std::optional<double> highest;
        std::optional<double> mean;
    };
    Figures figures(std::size_t channel) const;

    // A span of the ring in steps.
    struct Series {
        std::vector<std::optional<double>> mean, low, high; // in the channel's unit
        std::vector<bool> faults, alarms;
    };
    struct Window {
        double step = 0;
        std::optional<double> from, to; // the first step's start and the latest round's time
        std::vector<double> times;      // each step's start
        std::vector<Series> series;     // one a channel
    };
    // `since`: seconds before the latest round, or a Unix time when above kUnixTimeFrom (null: the
    // whole ring); `step`: seconds, at least the interval (null: the smallest multiple of the interval
    // that gives at most kDefaultPoints). BadHistoryQuery for a negative or non-finite since, a step
    // below the interval or non-finite, or more than kMaxPoints points.
    Window window(std::optional<double> since, std::optional<double> step) const;

    // The history document and its CSV form (HistoryReport.h).
    JsonStyle::Json json(std::optional<double> since, std::optional<double> step) const;
    std::string csv(std::optional<double> since, std::optional<double> step) const;

  private:
    static constexpr uint8_t kHasReading = 0x80;

    struct Summary {
        int32_t low = 0;
        int32_t high = 0;
        int64_t sum = 0;
        uint32_t count = 0;

        void add(int32_t amount);
        void add(const Summary &other);
    };

    std::size_t slotOf(std::size_t age) const; // age 0: the oldest round kept
    double inUnit(std::size_t channel, int64_t amount) const;

    std::vector<Channel> channels_;
    std::vector<int64_t> scales_; // finest units a unit of each channel
    double interval_;
    double duration_;
    std::size_t capacity_;
    std::size_t head_ = 0; // the next slot written
    std::size_t size_ = 0;
    std::vector<double> times_;   // a slot
    std::vector<int32_t> values_; // slot * channels + channel
    std::vector<uint8_t> flags_;  // likewise
    std::vector<Summary> blocks_; // block * channels + channel
};

} // namespace zlhub
