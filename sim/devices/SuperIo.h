// The board's Super I/O chip: fan controller, hardware monitor, watchdog and general-purpose pins,
// with the board around it that its readings measure.
//
// The chip is put together the way the part is organised, one class a function, in superio/:
//
//   ConfigSpace       ports 0x2E/0x2F: configuration mode, the global registers and the logical
//                     devices, each holding the registers of the function that owns it
//   GpioDevice        the GPIO groups in logical devices 0x07-0x09 and the levels the board drives
//   HardwareMonitor   ports 0x295/0x296 and its banks (device 0x0B), the board's temperatures and
//                     rails, the reading window 0x0A00-0x0AFF and MSR 0x198
//   FanController     the fan headers and their mode, the fans' speeds and curves, and their
//                     temperature sources in the monitor's banks (device 0x0D)
//   Watchdog          the count in device 0x08 and its unit in 0x0D, on the board's clock
//
// Each header gives its registers, its behaviour and its part of the profile section. This class
// is the chip around them: it decodes the ports a byte at a time (a wide access covers the
// following ports, a byte beyond the chip's floats), passes each configuration write to the
// functions that act on it, and keeps the chip's violations: writes that broke its rules (a source
// register written with the programming window closed, the data port written outside configuration
// mode).
//
// When the watchdog's count runs out the chip asserts the board's reset (attachResetLine): the
// board counts the reset and, among what it resets, the chip comes back as at power-on
// (powerOnReset()).
//
// The firmware shares the chip: while it holds the ACPI global lock (GlobalLockFirmware), at the
// end of every advance of the board clock it runs one configuration cycle of its own (enters
// configuration mode, selects the monitor's device 0x0B, reads its base, leaves) and selects bank 0
// of the monitor, so that a driver that uses the chip without the lock sees its index, device and
// bank change under it.
//
// Profile section "superIo" (absent, or "present": false: no chip, every port of it floats):
//   "present": true
//   "firmwareSharesChip": true       the firmware's accesses under the global lock (default true)
//   "fanHeaders", "fans"             FanController.h
//   "gpioInputs"                     GpioDevice.h
//   "temperatures", "voltages"       HardwareMonitor.h
//   "registers": {"global": {...}, "devices": {"<ldn>": {...}}   ConfigSpace.h
//                 "hwm": {"<bank>": {...}}, "hwmSelect": N}      HardwareMonitor.h
//   "watchdog"                       Watchdog.h
// The board keeps power between tools, so save() writes the readings and those registers back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/Clock.h"
#include "sim/core/MsrHook.h"
#include "sim/core/Persistent.h"
#include "sim/core/PortDevice.h"
#include "sim/core/ProfileNode.h"
#include "sim/devices/superio/ConfigSpace.h"
#include "sim/devices/superio/FanController.h"
#include "sim/devices/superio/GpioDevice.h"
#include "sim/devices/superio/HardwareMonitor.h"
#include "sim/devices/superio/Watchdog.h"

namespace sim {

class GlobalLockFirmware;
class PchGpio;

class SuperIo : public PortDevice, public Persistent, public MsrHook {
  public:
    static constexpr const char *kSection = "superIo";
    // The board component: board.component<SuperIo>(SuperIo::kComponentName).
    static constexpr const char *kComponentName = "super-io";

    static constexpr uint16_t kConfigIndexPort = superio::ConfigSpace::kIndexPort;
    static constexpr uint16_t kConfigDataPort = superio::ConfigSpace::kDataPort;
    static constexpr uint16_t kHwmIndexPort = superio::HardwareMonitor::kIndexPort;
    static constexpr uint16_t kHwmDataPort = superio::HardwareMonitor::kDataPort;
    static constexpr uint16_t kWindowBase = superio::HardwareMonitor::kWindowBase;
    static constexpr uint16_t kWindowLast = superio::HardwareMonitor::kWindowLast;
    static constexpr uint32_t kPerfStatusMsr = superio::HardwareMonitor::kPerfStatusMsr;
    static constexpr uint64_t kSecondMicroseconds = superio::Watchdog::kSecondMicroseconds;
    static constexpr uint64_t kMinuteMicroseconds = superio::Watchdog::kMinuteMicroseconds;

    // The parts' types and tables under the chip's name, as its users know them.
    using GpioGroup = superio::GpioDevice::Group;
    static constexpr const auto &kGpioGroups = superio::GpioDevice::kGroups;
    using PinDrive = superio::GpioDevice::PinDrive;
    using Temperature = superio::HardwareMonitor::Temperature;
    using Fan = superio::HardwareMonitor::Fan;
    using Rail = superio::HardwareMonitor::Rail;
    using TemperatureSensor = superio::HardwareMonitor::TemperatureSensor;
    using FanInput = superio::HardwareMonitor::FanInput;
    using RailInput = superio::HardwareMonitor::RailInput;
    static constexpr const auto &kTemperatures = superio::HardwareMonitor::kTemperatures;
    static constexpr const auto &kFans = superio::HardwareMonitor::kFans;
    static constexpr const auto &kRails = superio::HardwareMonitor::kRails;
    using FanHeader = superio::FanController::FanHeader;
    using FanMode = superio::FanController::FanMode;
    using FanHeaderWiring = superio::FanController::FanHeaderWiring;
    using FanCurve = superio::FanController::FanCurve;
    static constexpr const auto &kFanHeaders = superio::FanController::kFanHeaders;
    using WatchdogState = superio::Watchdog::State;

    // Reads the "superIo" section; ProfileError-style failures through the node.
    SuperIo(const ProfileNode &section, Clock &clock);
    ~SuperIo() override;
    SuperIo(const SuperIo &) = delete;
    SuperIo &operator=(const SuperIo &) = delete;

    // The board parts the chip reaches; both optional.
    void attachSensePads(PchGpio &gpio) { fans_.attachSensePads(gpio); }
    void attachFirmware(GlobalLockFirmware &lock);
    // What the watchdog asserts when its count runs out: the board's reset. Without one the chip
    // resets only itself.
    void attachResetLine(std::function<void()> line) { resetLine_ = std::move(line); }

    // The chip as at power-on: every register at its reset value, configuration mode left, the
    // index latches and the selected device at 0, the watchdog stopped. The board model (readings,
    // fans plugged in, levels driven on inputs) is not the chip's and stays.
    void powerOnReset();

    WatchdogState watchdog() const { return watchdog_.state(); }

    uint32_t read(uint16_t port, unsigned width) override;
    void write(uint16_t port, unsigned width, uint32_t value) override;
    std::optional<uint64_t> readMsr(uint32_t msr) override;
    bool writeMsr(uint32_t msr, uint64_t value) override;

    // The chip's state as a test sees it, without a bus cycle.
    bool inConfigMode() const { return config_.inConfigMode(); }
    uint8_t selectedDevice() const { return config_.selectedDevice(); }
    uint8_t configIndex() const { return config_.index(); }
    // The stored register (global ones whichever device is named); nullopt when it does not exist.
    std::optional<uint8_t> configRegister(uint8_t device, uint8_t index) const
    {
        return config_.stored(device, index);
    }
    bool setConfigRegister(uint8_t device, uint8_t index, uint8_t value)
    {
        return config_.set(device, index, value);
    }
    uint8_t hwmSelect() const { return monitor_.select(); }
    uint8_t hwmIndex() const { return monitor_.index(); }
    std::optional<uint8_t> hwmRegister(uint8_t bank, uint8_t index) const
    {
        return monitor_.stored(bank, index);
    }
    bool setHwmRegister(uint8_t bank, uint8_t index, uint8_t value)
    {
        return monitor_.set(bank, index, value);
    }

    PinDrive pinDrive(uint8_t pin) const { return gpio_.pinDrive(pin); }
    bool inputLevel(uint8_t pin) const { return gpio_.inputLevel(pin); }
    void driveInput(uint8_t pin, bool high) { gpio_.driveInput(pin, high); }
    FanMode fanHeaderMode(FanHeader header) const { return fans_.headerMode(header); }
    FanMode pluggedFan(FanHeader header) const { return fans_.pluggedFan(header); }

    // The board model, in plain units. BoardError for a value the registers cannot hold.
    int temperature(Temperature sensor) const { return monitor_.temperature(sensor); }
    std::optional<uint8_t> temperatureFault(Temperature sensor) const
    {
        return monitor_.temperatureFault(sensor);
    }
    void setTemperature(Temperature sensor, int celsius) { monitor_.setTemperature(sensor, celsius); }
    void setTemperatureFault(Temperature sensor, uint8_t code) { monitor_.setTemperatureFault(sensor, code); }
    // The speed the fan turns at now: its curve over its sources, or its set speed.
    uint32_t fanRpm(Fan fan) const { return fans_.rpm(fan); }
    std::optional<FanCurve> fanCurve(Fan fan) const { return fans_.curve(fan); }
    // A set speed drops the fan's curve.
    void setFanRpm(Fan fan, uint32_t rpm) { fans_.setRpm(fan, rpm); }
    void setFanCurve(Fan fan, const FanCurve &curve) { fans_.setCurve(fan, curve); }
    uint32_t railSetting(Rail rail) const { return monitor_.railSetting(rail); }
    void setRail(Rail rail, uint32_t millivolts) { monitor_.setRail(rail, millivolts); }
    // The most the rail's input can read.
    uint32_t highestRail(Rail rail) const { return monitor_.highestRail(rail); }
    // The raw register and the millivolts it stands for on the board's rail.
    uint8_t railRegister(Rail rail) const { return monitor_.railRegister(rail); }
    uint32_t railReading(Rail rail) const { return monitor_.railReading(rail); }

    // By profile key; nullopt for a name the board has no such part for.
    static std::optional<Temperature> temperatureNamed(const std::string &name)
    {
        return superio::HardwareMonitor::temperatureNamed(name);
    }
    static std::optional<Fan> fanNamed(const std::string &name)
    {
        return superio::HardwareMonitor::fanNamed(name);
    }
    static std::optional<Rail> railNamed(const std::string &name)
    {
        return superio::HardwareMonitor::railNamed(name);
    }

    // A window byte as the monitor answers it.
    uint8_t windowByte(uint8_t offset) const { return monitor_.windowByte(offset); }

    const std::vector<std::string> &violations() const { return violations_; }
    void clearViolations() { violations_.clear(); }
    uint64_t firmwareCycles() const { return firmwareCycles_; }

    void save(Json &profile) const override;

  private:
    void onConfigWrite(uint8_t device, uint8_t index);
    void firmwareCycle();
    void readProfile(const ProfileNode &section);

    Clock &clock_;
    std::vector<std::string> violations_;
    superio::ConfigSpace config_;
    superio::GpioDevice gpio_{config_};
    superio::HardwareMonitor monitor_;
    superio::FanController fans_{config_, monitor_, gpio_, violations_};
    superio::Watchdog watchdog_;

    GlobalLockFirmware *lock_ = nullptr;
    bool firmwareShares_ = true;
    std::optional<Clock::WatcherId> watcher_;
    uint64_t firmwareCycles_ = 0;
    std::function<void()> resetLine_;
};

} // namespace sim
