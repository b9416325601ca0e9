#include "sim/devices/superio/Watchdog.h"

#include <fmt/format.h>

namespace sim::superio {

void Watchdog::addRegisters(ConfigSpace::DeviceTables &tables)
{
    tables[kDevice].push_back({kCount, 0x00, 0xFF, 0});
    tables[kControlDevice].push_back({kControl, 0x00, 0xFF, 0});
}

Watchdog::Watchdog(ConfigSpace &config, Clock &clock, std::function<void()> expire)
    : config_(config), clock_(clock), expire_(std::move(expire))
{
}

Watchdog::~Watchdog()
{
    stop();
}

bool Watchdog::armed() const
{
    const RegisterBank &bank = config_.device(kDevice);
    return (bank.stored(ConfigSpace::kActivate).value_or(0) & kEnable) != 0 &&
           bank.stored(kCount).value_or(0) != 0;
}

uint64_t Watchdog::unit() const
{
    uint8_t control = config_.device(kControlDevice).stored(kControl).value_or(0);
    return (control & kSeconds) != 0 ? kSecondMicroseconds : kMinuteMicroseconds;
}

// A write of the count reloads the watchdog; one of the enable or the unit starts or stops it, and
// a new unit starts the running one again.
void Watchdog::onConfigWrite(uint8_t device, uint8_t index)
{
    bool count = device == kDevice && index == kCount;
    bool enable = device == kDevice && index == ConfigSpace::kActivate;
    bool unitChange = device == kControlDevice && index == kControl;
    if (!count && !enable && !unitChange)
        return;
    if (!armed())
        stop();
    else if (count || !timer_ || unit() != runUnit_)
        startUnit(0);
}

void Watchdog::startUnit(uint64_t elapsed)
{
    stop();
    runUnit_ = unit();
    due_ = clock_.now() + runUnit_ - elapsed;
    timer_ = clock_.schedule(due_, [this] { tick(); });
}

void Watchdog::stop()
{
    if (timer_)
        clock_.cancel(*timer_);
    timer_.reset();
}

// The count goes down as the hardware counts it: set in the register, not written, so that it is
// no reload.
void Watchdog::tick()
{
    timer_.reset();
    RegisterBank &bank = config_.device(kDevice);
    uint8_t count = uint8_t(bank.stored(kCount).value_or(1) - 1);
    bank.set(kCount, count);
    if (count != 0) {
        startUnit(0);
        return;
    }
    expire_();
}

Watchdog::State Watchdog::state() const
{
    uint64_t now = clock_.now();
    uint64_t elapsed = timer_ && due_ >= now ? runUnit_ - (due_ - now) : 0;
    return {timer_.has_value(), config_.device(kDevice).stored(kCount).value_or(0), unit(), elapsed};
}

void Watchdog::readProfile(const ProfileNode &section)
{
    uint64_t elapsed = 0;
    if (section.has("watchdog")) {
        ProfileNode watchdog = section["watchdog"];
        elapsed = watchdog.numberOr("elapsedMicroseconds", 0);
        if (armed() && elapsed >= unit())
            watchdog["elapsedMicroseconds"].fail(
                fmt::format("less than the watchdog's unit ({} microseconds)", unit()));
    }
    if (armed())
        startUnit(elapsed);
}

void Watchdog::save(Json &section) const
{
    State dog = state();
    if (dog.running && dog.elapsedMicroseconds != 0)
        section["watchdog"] = {{"elapsedMicroseconds", dog.elapsedMicroseconds}};
    else
        section.erase("watchdog");
}

} // namespace sim::superio
