// The Super I/O's watchdog timer: its enable and count in logical device 0x08, its unit in 0x0D.
//
// It runs while device 0x08's register 0x30 has bit 4 set (the register is the GPIO groups'
// activation register, GpioDevice.h) and its count register 0xF9 is not 0, and counts 0xF9 down by
// one every second when device 0x0D's register 0xF0 has bit 3 set, every minute when it is clear
// (bit 4 of 0xF0 is stored and has no effect). A write to 0xF9 reloads it: the next unit starts
// then, and a write of 0 stops it; clearing bit 4 of 0x30 stops it too, with the count left
// standing, and changing the unit starts the running unit again. When the count reaches 0 it calls
// what the chip gives it (the board's reset). The count runs on the board's virtual clock, so a
// watchdog fires only as far as the clock advances.
//
// Profile: the count stays in register 0xF9 (ConfigSpace.h); "watchdog": {"elapsedMicroseconds":
// N} keeps the time already gone of the running unit (less than the unit), as save() writes it
// while it runs, so that the next process goes on where this one stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "sim/core/Clock.h"
#include "sim/core/Json.h"
#include "sim/core/ProfileNode.h"
#include "sim/devices/superio/ConfigSpace.h"

namespace sim::superio {

class Watchdog {
  public:
    static constexpr uint8_t kDevice = 0x08;
    static constexpr uint8_t kEnable = 0x10; // in the device's register 0x30
    static constexpr uint8_t kCount = 0xF9;
    static constexpr uint8_t kControlDevice = 0x0D;
    static constexpr uint8_t kControl = 0xF0;
    static constexpr uint8_t kSeconds = 0x08; // in the control register; clear: minutes
    static constexpr uint64_t kSecondMicroseconds = 1000000;
    static constexpr uint64_t kMinuteMicroseconds = 60 * kSecondMicroseconds;

    struct State {
        bool running;
        uint8_t count;                // register 0xF9
        uint64_t unitMicroseconds;    // a second or a minute, as register 0xF0 says now
        uint64_t elapsedMicroseconds; // of the running unit; 0 when stopped
    };

    // The count register in device 0x08 and the control register in 0x0D.
    static void addRegisters(ConfigSpace::DeviceTables &tables);

    // `config` and `clock` outlive the watchdog; `expire` is called when the count reaches 0.
    Watchdog(ConfigSpace &config, Clock &clock, std::function<void()> expire);
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    // A write that reached a configuration register: the count, the enable or the unit.
    void onConfigWrite(uint8_t device, uint8_t index);
    State state() const;
    // Stopped, the count left as it stands (the chip's reset puts the count back itself).
    void stop();

    // After the registers are restored: a watchdog that was running when the board was saved goes
    // on with the unit it was in.
    void readProfile(const ProfileNode &section);
    void save(Json &section) const;

  private:
    bool armed() const;
    uint64_t unit() const;
    void startUnit(uint64_t elapsed);
    void tick();

    ConfigSpace &config_;
    Clock &clock_;
    std::function<void()> expire_;
    std::optional<Clock::TimerId> timer_;
    uint64_t due_ = 0;     // when the running unit ends
    uint64_t runUnit_ = 0; // its length
};

} // namespace sim::superio
