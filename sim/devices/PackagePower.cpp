/*
 * Answers four power registers from profile values, of which software can write just the power
 * limits. The energy counter is not ticked: each read computes it from a starting count, a
 * starting time and the current power. Changing the power or the count moves that starting point,
 * so earlier energy is never recomputed at a new power.
 */
#include "sim/devices/PackagePower.h"

#include <fmt/format.h>

namespace sim {

namespace {

constexpr uint64_t kNanojoulesPerJoule = 1000000000;

} // namespace

// startCount_ copies initialCount_, which works because initialCount_ is declared first in the
// class; swapping the declarations would read it uninitialised.
PackagePower::PackagePower(const ProfileNode &section, const Clock &clock)
    : clock_(clock), powerUnit_(uint32_t(section.numberOr("powerUnit", kDefaultPowerUnit, 15))),
      energyUnit_(uint32_t(section.numberOr("energyUnit", kDefaultEnergyUnit, 31))),
      timeUnit_(uint32_t(section.numberOr("timeUnit", kDefaultTimeUnit, 15))),
      limits_(section.numberOr("limits", kDefaultLimits)),
      thermalSpecPower_(
          uint32_t(section.numberOr("thermalSpecPower", kDefaultThermalSpecPower, kPowerField))),
      minimumPower_(uint32_t(section.numberOr("minimumPower", kDefaultMinimumPower, kPowerField))),
      maximumPower_(uint32_t(section.numberOr("maximumPower", kDefaultMaximumPower, kPowerField))),
      milliwatts_(
          uint32_t(section.numberOr("powerMilliwatts", kDefaultPowerMilliwatts, kMaxPowerMilliwatts))),
      initialCount_(uint32_t(section.numberOr("energyStatus", 0, UINT32_MAX))), startCount_(initialCount_),
      startMicros_(clock.now())
{
}

uint32_t PackagePower::energyStatus() const
{
    // One milliwatt for one microsecond is one nanojoule; a counter unit is 10^9 / 2^ESU of them.
    // The count is split at whole joules so that neither product leaves 64 bits (the whole joules
    // only matter modulo 2^32 once shifted).
    uint64_t nanojoules = (clock_.now() - startMicros_) * milliwatts_;
    uint64_t joules = nanojoules / kNanojoulesPerJoule;
    uint64_t rest = nanojoules % kNanojoulesPerJoule;
    // The remainder is below 2^30 and the shift at most 31, so the product fits. At the default
    // unit, 24.5 J gives (24 << 14) + 8192 = 401408 units.
    uint64_t units = (joules << energyUnit_) + (rest << energyUnit_) / kNanojoulesPerJoule;
    return uint32_t(startCount_ + units);
}

void PackagePower::setPowerMilliwatts(uint32_t milliwatts)
{
    // Has to come first: energyStatus() still needs the old power and start time to count the
    // energy used so far.
    startCount_ = energyStatus();
    startMicros_ = clock_.now();
    milliwatts_ = milliwatts;
}

void PackagePower::setEnergyStatus(uint32_t count)
{
    startCount_ = count;
    startMicros_ = clock_.now();
}

std::optional<uint64_t> PackagePower::readMsr(uint32_t msr)
{
    switch (msr) {
    case kPowerUnitMsr:
        return uint64_t(powerUnit_) | uint64_t(energyUnit_) << 8 | uint64_t(timeUnit_) << 16;
    case kPowerLimitMsr:
        return limits_;
    case kEnergyStatusMsr:
        return energyStatus();
    case kPowerInfoMsr:
        return uint64_t(thermalSpecPower_) | uint64_t(minimumPower_) << 16 | uint64_t(maximumPower_) << 32;
    default:
        return std::nullopt;
    }
}

bool PackagePower::writeMsr(uint32_t msr, uint64_t value)
{
    if (msr != kPowerLimitMsr)
        return false;
    limits_ = value;
    return true;
}

void PackagePower::save(Json &profile) const
{
    Json section = Json::object();
    section["powerUnit"] = powerUnit_;
    section["energyUnit"] = energyUnit_;
    section["timeUnit"] = timeUnit_;
    section["limits"] = fmt::format("0x{:016X}", limits_);
    section["thermalSpecPower"] = thermalSpecPower_;
    section["minimumPower"] = minimumPower_;
    section["maximumPower"] = maximumPower_;
    section["powerMilliwatts"] = milliwatts_;
    // Saves the profile's own count, so neither elapsed energy nor setEnergyStatus() carries over,
    // whereas a changed power does.
    section["energyStatus"] = fmt::format("0x{:08X}", initialCount_);
    profile[kSection] = std::move(section);
}

} // namespace sim
