// The Super I/O's fan controller: the fan headers and their mode, the fans' speeds and curves, and
// the temperature sources each fan follows, kept in banks of the hardware monitor.
//
// Logical device 0x0D: 0x30 activation, 0xE1 low-speed control enables (a bit per header); its
// 0xF0 is the watchdog's (Watchdog.h).
//
// The fan headers' mode (DC or PWM) follows their mode-select and mode-enable pins (kFanHeaders,
// the Super I/O GPIO pins of GpioDevice.h; kModeTable): mode-enable driven low forces DC; with
// mode-enable released, mode-select high gives PWM, low DC, and released leaves the header in the
// mode of the fan plugged into it (the profile's "fanHeaders"). Each header shows its mode on its
// mode-sense PCH pad (high = PWM) when the board has the PCH GPIO pads.
//
// Monitor banks (HardwareMonitor.h) 0x01 (Chassis Fan 1), 0x02 (CPU Fan and CPU OPT Fan), 0x08
// (Chassis Fan 2), 0x09 (Chassis Fan 3), 0x0A (AIO Pump), 0x0B (Chassis Fan 4), each:
//   0x00  bits 4-0 first temperature source code, bits 7-5 the fan's control mode (reset 0b010)
//   0x1D  second source code, 0x1E third source code (reset: the "none" code)
//   0x1F  bit 0: follow up to three sources (set) or only the first (clear)
// Source codes: 0x1C CPU, 0x01 Motherboard, 0x03 VRM, 0x0B the fan's host-temperature register
// (0x1F in bank 0x0B), 0x1F none (0x0A in bank 0x0B). Bank 0x0C holds the host-temperature
// registers, whole degrees as signed bytes: 0x2F (bank 0x01's fan), 0x35 (0x08), 0x37 (0x09),
// 0x39 (0x0A), 0x3C (0x0B). A write to a source or host-temperature register while the programming
// window (global register 0x28, ConfigSpace.h) is closed still takes, but is recorded as a
// violation.
//
// A fan with a curve follows the hottest of the sources its bank selects, linearly between
// (fromCelsius, fromRpm) and (toCelsius, toRpm) and flat outside; a faulted source, or no source
// the monitor knows, runs it at toRpm. The speed follows at once: the model has no spin-up time. A
// fan without a curve turns at its set speed; 0 RPM is an absent or stopped fan. The monitor's
// tachometer inputs count these speeds.
//
// Profile: "fanHeaders": {"cpu": "pwm" | "dc", "chassis1", "chassis2", "chassis3", "chassis4",
// "aioPump"}, "fans": {"cpu", "cpuOpt", "chassis1", "chassis2", "chassis3", "aioPump", "chassis4":
// RPM | {"rpm": N, "curve": {"fromCelsius", "fromRpm", "toCelsius", "toRpm"}}}; the banks'
// registers are saved with the monitor's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/Json.h"
#include "sim/core/ProfileNode.h"
#include "sim/devices/superio/ConfigSpace.h"
#include "sim/devices/superio/GpioDevice.h"
#include "sim/devices/superio/HardwareMonitor.h"

namespace sim {
class PchGpio;
}

namespace sim::superio {

class FanController {
  public:
    static constexpr uint8_t kDevice = 0x0D;
    static constexpr uint8_t kLowSpeedEnables = 0xE1; // in logical device 0x0D
    static constexpr uint8_t kHostTemperatureBank = 0x0C;

    using Fan = HardwareMonitor::Fan;
    enum class FanHeader { Cpu, Chassis1, Chassis2, Chassis3, Chassis4, AioPump };
    enum class FanMode { Dc, Pwm };

    static constexpr uint8_t kNoPin = 0xFF;
    struct FanHeaderWiring {
        const char *name;
        uint8_t selectPin;
        uint8_t enablePin; // kNoPin: the header has none
        uint32_t sensePad; // PCH pad
    };
    static constexpr std::array<FanHeaderWiring, 6> kFanHeaders{{
        {"cpu", 71, 3, 0x08050010},
        {"chassis1", 50, 52, 0x080B000D},
        {"chassis2", 26, 27, 0x08070011},
        {"chassis3", 44, 45, 0x080B0009},
        {"chassis4", 35, 36, 0x08010008},
        {"aioPump", 34, kNoPin, 0x08050015},
    }};

    struct FanCurve {
        int fromCelsius;
        uint32_t fromRpm;
        int toCelsius;
        uint32_t toRpm;
    };

    // Logical device 0x0D's fan-control registers in the logical devices' tables.
    static void addRegisters(ConfigSpace::DeviceTables &tables);

    // Adds the source and host-temperature banks to `monitor`. The chip's other parts and
    // `violations` outlive the controller.
    FanController(const ConfigSpace &config, HardwareMonitor &monitor, const GpioDevice &gpio,
                  std::vector<std::string> &violations);
    FanController(const FanController &) = delete;
    FanController &operator=(const FanController &) = delete;

    // The PCH pads the headers show their mode on; optional.
    void attachSensePads(PchGpio &gpio);
    // After a change of the pins: each header's mode on its pad.
    void updateSensePads();

    FanMode headerMode(FanHeader header) const;
    FanMode pluggedFan(FanHeader header) const { return plugged_[std::size_t(header)]; }

    // The speed the fan turns at now: its curve over its sources, or its set speed.
    uint32_t rpm(Fan fan) const;
    std::optional<FanCurve> curve(Fan fan) const { return fans_[std::size_t(fan)].curve; }
    // BoardError for a speed the monitor cannot count. A set speed drops the fan's curve.
    void setRpm(Fan fan, uint32_t rpm);
    void setCurve(Fan fan, const FanCurve &curve);

    void readHeaders(const ProfileNode &section);
    void readFans(const ProfileNode &section);
    void saveHeaders(Json &section) const;
    void saveFans(Json &section) const;

  private:
    struct FanState {
        uint32_t rpm = 0;
        std::optional<FanCurve> curve;
    };

    void onBankWrite(uint8_t bank, uint8_t index);
    std::optional<int> sourceTemperature(uint8_t bank, uint8_t code, bool &faulted) const;

    const ConfigSpace &config_;
    HardwareMonitor &monitor_;
    const GpioDevice &gpio_;
    std::vector<std::string> &violations_;
    PchGpio *pchGpio_ = nullptr;
    std::array<FanMode, kFanHeaders.size()> plugged_{};
    std::array<FanState, HardwareMonitor::kFans.size()> fans_{};
};

} // namespace sim::superio
