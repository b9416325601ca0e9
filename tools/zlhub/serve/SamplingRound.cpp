/*
 * Chooses the catalogue items worth sampling once, then reads them all on each take(). The
 * constructor fills sources_ and channels_ in step, so entry i of a sample's values and flags
 * belongs to channel i.
 */
#include "tools/zlhub/serve/SamplingRound.h"

#include "tools/zlhub/ItemText.h"

namespace zlhub {

namespace {

std::optional<double> inUnit(Units::Dimension dimension, const std::optional<int64_t> &amount)
{
    if (!amount)
        return std::nullopt;
    return Sensors::inUnit(dimension, *amount);
}

} // namespace

SamplingRound::SamplingRound(const PluginCatalogue &catalogue)
{
    for (const HubItem &item : catalogue.items()) {
        const Units::Unit *unit = Sensors::readingUnit(item);
        const bool shown = unit != nullptr;
        // The package power has no unit from readingUnit, so it is looked up by its base. As shown
        // was settled before, it becomes a channel but stays out of readings().
        if (unit == nullptr && item.id() == kPackagePower) {
            const Units::Unit *power = Units::unitOf(item.id(), item.descriptor().base);
            if (power != nullptr && power->reading)
                unit = power;
        }
        if (unit == nullptr)
            continue;
        SensorReading shape = Sensors::unread(item, *unit);
        sources_.push_back({&item, unit, shown});
        channels_.push_back({item.id(), ItemText::shownName(item), Sensors::unitName(unit->dimension),
                             unit->dimension, inUnit(unit->dimension, shape.min),
                             inUnit(unit->dimension, shape.max)});
    }
}

Sample SamplingRound::take(double time)
{
    readings_.clear();
    Sample sample;
    sample.time = time;
    sample.values.reserve(sources_.size());
    sample.flags.reserve(sources_.size());
    for (const Source &source : sources_) {
        SensorReading reading = Sensors::read(*source.item, *source.unit);
        uint8_t flags = 0;
        // A fault code takes precedence: kFailed is set only when there is neither a fault nor an
        // amount. The alarm bit is independent of both.
        if (reading.fault)
            flags |= SampleFlag::kFault;
        else if (!reading.amount)
            flags |= SampleFlag::kFailed;
        if (reading.alarm())
            flags |= SampleFlag::kAlarm;
        // Null keeps the channel's place in the sample.
        sample.values.push_back(reading.amount ? std::optional<float>(static_cast<float>(
                                                     Sensors::inUnit(reading.dimension, *reading.amount)))
                                               : std::nullopt);
        sample.flags.push_back(flags);
        if (source.shown)
            readings_.push_back(reading);
    }
    return sample;
}

} // namespace zlhub
