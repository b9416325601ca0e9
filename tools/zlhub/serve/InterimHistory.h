// The sampling round and the sensor history ring the service runs, in their least form: every
// reading item read once a round, kept in a ring of fixed size, rendered as the history document and
// its CSV form. The fuller ring, with its figures over the whole ring and its Prometheus rendering,
// takes this one's place with the same interface.
#pragma once

#include "tools/zlhub/PluginCatalogue.h"
#include "tools/zlhub/Sensors.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zlhub::serve {

inline constexpr uint8_t kSampleFault = 1;
inline constexpr uint8_t kSampleAlarm = 2;

struct Sample {
    double time = 0;
    std::vector<std::optional<float>> values;
    std::vector<uint8_t> flags;
};

struct Channel {
    ItemId id = 0;
    std::string name;
    std::string unit;
    std::optional<double> min, max;
};

class SamplingRound {
  public:
    explicit SamplingRound(const PluginCatalogue &catalogue);
    const std::vector<Channel> &channels() const { return channels_; }
    // Reads every reading item once.
    Sample take(double time);
    // The readings of the last take, as `zlhub sensors` gives them.
    const std::vector<SensorReading> &readings() const { return readings_; }

  private:
    const PluginCatalogue &catalogue_;
    std::vector<Channel> channels_;
    std::vector<SensorReading> readings_;
};

class SensorHistory {
  public:
    SensorHistory(std::vector<Channel> channels, double intervalSeconds, double durationSeconds);
    void append(const Sample &sample);
    size_t bytes() const;
    nlohmann::json json(double since, double step) const;
    std::string csv(double since, double step) const;
    // The latest sample's time, 0 before the first.
    double latest() const;

  private:
    struct Point {
        double time;
        std::optional<double> mean, low, high;
        bool fault, alarm;
    };
    // The samples from `since` on, oldest first, and the step of the points.
    std::vector<size_t> window(double since, double &step) const;
    std::vector<std::vector<Point>> points(double since, double step, std::vector<double> &times) const;

    std::vector<Channel> channels_;
    double interval_;
    double duration_;
    size_t capacity_;
    std::vector<double> times_;
    std::vector<float> values_; // capacity_ x channels, NaN where no reading
    std::vector<uint8_t> flags_;
    size_t next_ = 0;
    size_t size_ = 0;
};

} // namespace zlhub::serve
