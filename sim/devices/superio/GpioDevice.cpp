/*
 * Keeps the two sides of a pin apart: what the chip does with it is worked out on demand from the
 * direction, data and activation registers in the configuration space, while the level the board
 * puts on it is held in inputs_. A read of a data register merges both, bit by bit, through the
 * readers the constructor installs; pinDrive() looks at the registers alone. The profile carries
 * only the board's side, as the pins held low.
 */
#include "sim/devices/superio/GpioDevice.h"

#include <algorithm>

#include <fmt/format.h>

#include "sim/core/BoardError.h"

namespace sim::superio {

void GpioDevice::addRegisters(ConfigSpace::DeviceTables &tables)
{
    for (const Group &g : kGroups) {
        std::vector<RegisterSpec> &table = tables[g.device];
        table.push_back({g.direction, 0xFF, 0xFF, 0}); // every pin an input at power-on
        table.push_back({g.data, 0x00, 0xFF, 0});
    }
    // One activation register in each device that holds a group.
    for (const Group &g : kGroups) {
        std::vector<RegisterSpec> &table = tables[g.device];
        // Device 0x09 comes up four times in this loop, once per group; the search keeps its
        // activation register single.
        if (std::none_of(table.begin(), table.end(),
                         [](const RegisterSpec &r) { return r.index == ConfigSpace::kActivate; }))
            table.push_back({ConfigSpace::kActivate, 0x00, 0xFF, 0});
    }
}

GpioDevice::GpioDevice(ConfigSpace &config) : config_(config)
{
    inputs_.fill(true);
    // A data register shows the board's level on its input pins and the latch on its outputs.
    for (std::size_t group = 0; group < kGroups.size(); group++) {
        const Group &g = kGroups[group];
        // With direction 0xF0, latch 0x05 and every input high, this returns 0xF5. The reader
        // captures this device, so the device must not move.
        config_.device(g.device).setReader(g.data, [this, group, g](uint8_t latch) {
            uint8_t inputs = config_.device(g.device).stored(g.direction).value_or(0xFF);
            uint8_t levels = 0;
            for (unsigned bit = 0; bit < 8; bit++)
                levels |= uint8_t(inputs_[group * 10 + bit] ? 1u << bit : 0);
            return uint8_t((latch & ~inputs) | (levels & inputs));
        });
    }
}

GpioDevice::PinDrive GpioDevice::pinDrive(uint8_t pin) const
{
    // Pin 71 is group 7, bit 1. A number past the table, such as 0xFF, is Released rather than an
    // index beyond kGroups.
    unsigned group = pin / 10, bit = pin % 10;
    if (group >= kGroups.size() || bit > 7)
        return PinDrive::Released;
    const Group &g = kGroups[group];
    const RegisterBank &bank = config_.device(g.device);
    bool active = (bank.stored(ConfigSpace::kActivate).value_or(0) & g.enableMask) != 0;
    bool input = (bank.stored(g.direction).value_or(0xFF) >> bit & 1) != 0;
    if (!active || input)
        return PinDrive::Released;
    return (bank.stored(g.data).value_or(0) >> bit & 1) != 0 ? PinDrive::High : PinDrive::Low;
}

bool GpioDevice::inputLevel(uint8_t pin) const
{
    return pin < inputs_.size() && inputs_[pin];
}

void GpioDevice::driveInput(uint8_t pin, bool high)
{
    // Numbers ending in 8 or 9 have a slot in inputs_ but no pin; refusing them leaves those slots
    // high, so save() skips them.
    if (pin >= inputs_.size() || pin % 10 > 7)
        throw BoardError(fmt::format("the Super I/O has no GPIO pin {}", pin));
    inputs_[pin] = high;
}

void GpioDevice::readProfile(const ProfileNode &section)
{
    if (!section.has("gpioInputs"))
        return;
    ProfileNode inputs = section["gpioInputs"];
    for (const auto &[key, value] : inputs.members()) {
        uint64_t pin = inputs.numberFromKey(key, kLastPin);
        if (pin % 10 > 7)
            value.failAt(value.key(), key, "a pin number group × 10 + bit, bit 0-7");
        inputs_[pin] = value.number(1) != 0;
    }
}

void GpioDevice::save(Json &section) const
{
    Json inputs = Json::object();
    for (std::size_t pin = 0; pin < inputs_.size(); pin++)
        if (!inputs_[pin])
            inputs[std::to_string(pin)] = 0;
    // Erasing removes an older entry that would otherwise bring back low levels.
    if (inputs.empty())
        section.erase("gpioInputs");
    else
        section["gpioInputs"] = std::move(inputs);
}

} // namespace sim::superio
