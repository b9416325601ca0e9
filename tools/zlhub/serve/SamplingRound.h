// One sampling round of the service: every reading the board's hardware monitor gives (each reading
// item as `zlhub sensors` reads it: temperatures, fans, voltages) and the package power the plug-in
// measures ("PPT Value[W]", which answers the average power since its previous read from the
// processor's energy counter), each read once into a Sample.
//
// A round must run where the plug-in may be entered (the service's worker): it calls the items.
#pragma once

#include "tools/zlhub/PluginCatalogue.h"
#include "tools/zlhub/Sensors.h"
#include "tools/zlhub/Units.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zlhub {

// What a round saw of one channel besides its value.
namespace SampleFlag {
inline constexpr uint8_t kFault = 0x01;  // the sensor answered its fault code
inline constexpr uint8_t kAlarm = 0x02;  // the reading crossed a threshold
inline constexpr uint8_t kFailed = 0x04; // the item's get did not succeed
} // namespace SampleFlag

struct Sample {
    double time = 0; // seconds on the service's clock (Unix time in a real run)
    // One a channel, in the channel's unit; null for a fault or a failed read.
    std::vector<std::optional<float>> values;
    std::vector<uint8_t> flags; // one a channel: SampleFlag bits
};

struct Channel {
    ItemId id = 0;
    std::string name;
    std::string unit; // "°C", "RPM", "V", "W"
    Units::Dimension dimension = Units::Dimension::Temperature;
    // The thresholds as `zlhub sensors` gives them, in `unit`; null when the item gives none.
    std::optional<double> min;
    std::optional<double> max;
};

class SamplingRound {
  public:
    // The package power's reading item.
    static constexpr ItemId kPackagePower = 0x0B060082;

    // The channels of the catalogue's items, in registration order; the catalogue must outlive
    // the round.
    explicit SamplingRound(const PluginCatalogue &catalogue);

    const std::vector<Channel> &channels() const { return channels_; }

    // Reads every channel once.
    Sample take(double time);
    // The readings of the last take that `zlhub sensors` shows, as it gives them (the package power is
    // none of them).
    const std::vector<SensorReading> &readings() const { return readings_; }

  private:
    struct Source {
        const HubItem *item;
        const Units::Unit *unit;
        bool shown; // a reading `zlhub sensors` shows
    };
    std::vector<Source> sources_;
    std::vector<Channel> channels_;
    std::vector<SensorReading> readings_;
};

} // namespace zlhub
