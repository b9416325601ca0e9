// The Super I/O's general-purpose pins: ten groups of eight in logical devices 0x07-0x09.
//
// Group table (kGroups; group × 10 + bit is a pin number): the logical device that holds the group,
// the bit of that device's activation register 0x30 that enables it, its direction and data
// registers:
//   0x07    groups 6-9    0x30 activation (bit per group), 0xE0-0xE9, 0xF4-0xF5 direction/data
//   0x08    groups 0-1    0x30 activation (bits 1, 7; bit 4 is the watchdog's enable), 0xE0/0xE1,
//                         0xF0/0xF1
//   0x09    groups 2-5    0x30 activation (bits 0-3), 0xE0/0xE1, 0xE4/0xE5, 0xF0/0xF1, 0xF4/0xF5
// Direction resets to 0xFF: a set bit makes the pin an input. The data register reads an input
// pin's level as the board drives it (high unless the profile drives it low: the pull-ups) and an
// output pin's latch. A pin drives the board only while its group's activation bit is set and its
// direction bit clear.
//
// Profile: "gpioInputs": {"<pin>": 0 | 1}, the levels the board drives on pins used as inputs
// (default 1).
#pragma once

#include <array>
#include <cstdint>

#include "sim/core/Json.h"
#include "sim/core/ProfileNode.h"
#include "sim/devices/superio/ConfigSpace.h"

namespace sim::superio {

class GpioDevice {
  public:
    struct Group {
        uint8_t device;
        uint8_t enableMask; // in the device's activation register
        uint8_t direction;
        uint8_t data;
    };
    static constexpr std::array<Group, 10> kGroups{{
        {0x08, 0x02, 0xE0, 0xE1},
        {0x08, 0x80, 0xF0, 0xF1},
        {0x09, 0x01, 0xE0, 0xE1},
        {0x09, 0x02, 0xE4, 0xE5},
        {0x09, 0x04, 0xF0, 0xF1},
        {0x09, 0x08, 0xF4, 0xF5},
        {0x07, 0x01, 0xF4, 0xF5},
        {0x07, 0x02, 0xE0, 0xE1},
        {0x07, 0x04, 0xE4, 0xE5},
        {0x07, 0x08, 0xE8, 0xE9},
    }};
    static constexpr std::size_t kPins = 10 * kGroups.size();
    static constexpr uint8_t kLastPin = 10 * (kGroups.size() - 1) + 7;

    enum class PinDrive { Released, Low, High };

    // Each group's direction and data registers, and the activation register of each device that
    // holds a group, in the logical devices' tables.
    static void addRegisters(ConfigSpace::DeviceTables &tables);

    // Shows the board's levels through the data registers of `config`, which outlives the device.
    explicit GpioDevice(ConfigSpace &config);
    GpioDevice(const GpioDevice &) = delete;
    GpioDevice &operator=(const GpioDevice &) = delete;

    // What the pin does to the board, from its group's registers.
    PinDrive pinDrive(uint8_t pin) const;
    // The level the board drives on the pin (its pull-up unless driven low).
    bool inputLevel(uint8_t pin) const;
    // BoardError for a pin the chip does not have.
    void driveInput(uint8_t pin, bool high);

    void readProfile(const ProfileNode &section);
    void save(Json &section) const;

  private:
    ConfigSpace &config_;
    std::array<bool, kPins> inputs_{};
};

} // namespace sim::superio
