// The board's Super I/O chip: fan controller, hardware monitor, watchdog and general-purpose pins,
// with the board around it that its readings measure.
//
// Configuration registers, ports 0x2E (index) and 0x2F (data). Two writes of 0x87 to the index port
// enter configuration mode and a write of 0xAA leaves it; outside it both ports read 0xFF and writes
// go nowhere (only the two key bytes are listened for), as on the real part. In configuration mode
// the index port latches a register number: 0x07 selects the logical device, 0x20-0x2F are the
// chip's global registers (the same bytes whichever device is selected), 0x30 and up belong to the
// selected device. Registers (reset value; all bits writable unless said):
//
//   global  0x20, 0x21 chip id 0xB5 0x61 (read-only)
//           0x28       reset 0x10: bit 4 set closes the fan-control programming window; the fan
//                      source registers of the monitor are to be written only while it is clear
//           0x2C       reset 0x08: bit 3 routes a pin of the Chassis Fan 2 header's low-speed
//                      circuit to its alternate function; the low-speed switch clears it
//           0x22-0x27, 0x29-0x2B, 0x2D-0x2F   stored, reset 0
//   0x07    GPIO groups 6-9    0x30 activation (bit per group), 0xE0-0xE9, 0xF4-0xF5 direction/data
//   0x08    GPIO groups 0-1    0x30 activation (bits 1, 7; bit 4 watchdog enable), 0xE0/0xE1,
//                              0xF0/0xF1, 0xF9 watchdog time-out count
//   0x09    GPIO groups 2-5    0x30 activation (bits 0-3), 0xE0/0xE1, 0xE4/0xE5, 0xF0/0xF1, 0xF4/0xF5
//   0x0B    hardware monitor   0x30 = 0x01 (active), 0x60/0x61 its index/data base 0x0290
//   0x0D    fan control        0x30, 0xE1 low-speed control enables (a bit per header), 0xF0
//                              watchdog control (bit 3 counts in seconds)
// A register a device does not list reads 0xFF. GPIO groups are kGpioGroups (group × 10 + bit is a
// pin number): direction reset 0xFF, a set bit makes the pin an input. The data register reads an
// input pin's level as the board drives it (high unless the profile drives it low: the pull-ups)
// and an output pin's latch. A pin drives the board only while its group's activation bit is set
// and its direction bit clear.
//
// The fan headers' mode (DC or PWM) follows their mode-select and mode-enable pins (kFanHeaders,
// kModeTable): mode-enable driven low forces DC; with mode-enable released, mode-select high gives
// PWM, low DC, and released leaves the header in the mode of the fan plugged into it (the profile's
// "fanHeaders"). Each header shows its mode on its mode-sense PCH pad (high = PWM) when the board
// has the PCH GPIO pads.
//
// Hardware monitor, ports 0x295 (index) and 0x296 (data), not gated by configuration mode. Register
// 0x4E in every bank is the bank select: bits 3-0 the bank, bits 7-4 stored (reset 0x80; keeping
// them is the writer's business). Fan banks 0x01 (Chassis Fan 1), 0x02 (CPU Fan and CPU OPT Fan),
// 0x08 (Chassis Fan 2), 0x09 (Chassis Fan 3), 0x0A (AIO Pump), 0x0B (Chassis Fan 4), each:
//   0x00  bits 4-0 first temperature source code, bits 7-5 the fan's control mode (reset 0b010)
//   0x1D  second source code, 0x1E third source code (reset: the "none" code)
//   0x1F  bit 0: follow up to three sources (set) or only the first (clear)
// Source codes: 0x1C CPU, 0x01 Motherboard, 0x03 VRM, 0x0B the fan's host-temperature register
// (0x1F in bank 0x0B), 0x1F none (0x0A in bank 0x0B). Bank 0x0C holds the host-temperature
// registers, whole degrees as signed bytes: 0x2F (bank 0x01's fan), 0x35 (0x08), 0x37 (0x09),
// 0x39 (0x0A), 0x3C (0x0B). A write to a source or host-temperature register while the programming
// window is closed still takes, but is recorded as a violation.
//
// The monitor's reading window, ports 0x0A00-0x0AFF, read-only: temperatures as signed whole
// degrees at 0x71 (CPU), 0x52 (CPU package), 0x10 (motherboard), 0x12 (VRM), or a fault code
// 0xC1-0xC7; fan speeds in RPM as high byte then low byte at 0x3C (CPU), 0x3E (CPU OPT), 0x3A
// (Chassis 1), 0x40 (Chassis 2), 0x42 (Chassis 3), 0x44 (AIO Pump), 0x46 (Chassis 4); rails as the
// monitor's raw input register (8 or 16 mV a step behind the board's divider): 0x00 CPU core
// (100/909 Ω), 0x04 +12V (11000/1000 Ω), 0x01 +5V (12000/3000 Ω), 0x03 +3.3V and 0x0A memory
// controller (undivided, 16 mV steps). Other offsets read 0xFF. MSR 0x198 (read-only) carries the
// CPU core voltage in bits 47-32, in 1/8192 V.
//
// The readings come from a small board model, set in plain units (°C, RPM, mV) by the profile or
// the C++ interface and converted to what the registers hold; a rail reads back as the nearest
// value the register can express (railReading()). A fan with a curve follows the hottest of the
// sources its bank selects, linearly between (fromCelsius, fromRpm) and (toCelsius, toRpm) and flat
// outside; a faulted source, or no source the monitor knows, runs it at toRpm. The speed follows
// at once: the model has no spin-up time. A fan without a curve turns at its set speed; 0 RPM is an
// absent or stopped fan.
//
// The watchdog. It runs while logical device 0x08's register 0x30 has bit 4 set and its count
// register 0xF9 is not 0, and counts 0xF9 down by one every second when device 0x0D's register 0xF0
// has bit 3 set, every minute when it is clear (bit 4 of 0xF0 is stored and has no effect). A write
// to 0xF9 reloads it: the next unit starts then, and a write of 0 stops it; clearing bit 4 of 0x30
// stops it too, with the count left standing, and changing the unit starts the running unit again.
// When the count reaches 0 the chip asserts the board's reset (attachResetLine): the board counts
// the reset and, among what it resets, the chip comes back as at power-on (powerOnReset()). The
// count runs on the board's virtual clock, so a watchdog fires only as far as the clock advances;
// save() keeps the count in 0xF9 and the time already gone of the running unit in
// "watchdog": {"elapsedMicroseconds"}, so that the next process goes on where this one stopped.
//
// The firmware shares the chip: while it holds the ACPI global lock (GlobalLockFirmware), at the
// end of every advance of the board clock it runs one configuration cycle of its own (enters
// configuration mode, selects the monitor's device 0x0B, reads its base, leaves) and selects bank 0
// of the monitor, so that a driver that uses the chip without the lock sees its index, device and
// bank change under it.
//
// Profile section "superIo" (absent, or "present": false: no chip, every port of it floats):
//   "present": true
//   "fanHeaders": {"cpu": "pwm" | "dc", "chassis1", "chassis2", "chassis3", "chassis4", "aioPump"}
//   "gpioInputs": {"<pin>": 0 | 1}   levels the board drives on pins used as inputs (default 1)
//   "temperatures": {"cpu", "cpuPackage", "motherboard", "vrm": °C | {"fault": "0xC1".."0xC7"}}
//   "fans": {"cpu", "cpuOpt", "chassis1", "chassis2", "chassis3", "aioPump", "chassis4":
//            RPM | {"rpm": N, "curve": {"fromCelsius", "fromRpm", "toCelsius", "toRpm"}}}
//   "voltages": {"vcore", "12v", "5v", "3v3", "memoryController": mV}
//   "firmwareSharesChip": true       the firmware's accesses under the global lock (default true)
//   "registers": {"global": {...}, "devices": {"<ldn>": {...}}, "hwm": {"<bank>": {...}},
//                 "hwmSelect": N}     registers away from reset, as save() writes them
//   "watchdog": {"elapsedMicroseconds": N}   the time gone of the watchdog's running unit (less
//                                             than the unit), as save() writes it while it runs
// The board keeps power between tools, so save() writes the readings and those registers back.
#pragma once

#include <array>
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
#include "sim/devices/RegisterBank.h"

namespace sim {

class GlobalLockFirmware;
class PchGpio;

class SuperIo : public PortDevice, public Persistent, public MsrHook {
  public:
    static constexpr const char *kSection = "superIo";
    // The board component: board.component<SuperIo>(SuperIo::kComponentName).
    static constexpr const char *kComponentName = "super-io";

    static constexpr uint16_t kConfigIndexPort = 0x2E;
    static constexpr uint16_t kConfigDataPort = 0x2F;
    static constexpr uint16_t kHwmIndexPort = 0x295;
    static constexpr uint16_t kHwmDataPort = 0x296;
    static constexpr uint16_t kWindowBase = 0x0A00;
    static constexpr uint16_t kWindowLast = 0x0AFF;
    static constexpr uint32_t kPerfStatusMsr = 0x198;

    static constexpr uint8_t kEnterKey = 0x87;
    static constexpr uint8_t kExitKey = 0xAA;
    static constexpr uint8_t kDeviceSelect = 0x07;
    static constexpr uint8_t kActivate = 0x30;
    static constexpr uint8_t kProgrammingWindow = 0x28;
    static constexpr uint8_t kWindowClosed = 0x10;
    static constexpr uint8_t kBankSelect = 0x4E;
    static constexpr uint8_t kHostTemperatureBank = 0x0C;
    static constexpr uint8_t kFirmwareDevice = 0x0B;

    static constexpr uint8_t kWatchdogDevice = 0x08;
    static constexpr uint8_t kWatchdogEnable = 0x10; // in the device's register 0x30
    static constexpr uint8_t kWatchdogCount = 0xF9;
    static constexpr uint8_t kWatchdogControlDevice = 0x0D;
    static constexpr uint8_t kWatchdogControl = 0xF0;
    static constexpr uint8_t kWatchdogSeconds = 0x08; // in the control register; clear: minutes
    static constexpr uint64_t kSecondMicroseconds = 1000000;
    static constexpr uint64_t kMinuteMicroseconds = 60 * kSecondMicroseconds;

    struct GpioGroup {
        uint8_t device;
        uint8_t enableMask; // in the device's activation register
        uint8_t direction;
        uint8_t data;
    };
    static constexpr std::array<GpioGroup, 10> kGpioGroups{{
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

    enum class Temperature { Cpu, CpuPackage, Motherboard, Vrm };
    enum class Fan { Cpu, CpuOpt, Chassis1, Chassis2, Chassis3, AioPump, Chassis4 };
    enum class Rail { Vcore, V12, V5, V3p3, MemoryController };
    enum class FanHeader { Cpu, Chassis1, Chassis2, Chassis3, Chassis4, AioPump };
    enum class FanMode { Dc, Pwm };
    enum class PinDrive { Released, Low, High };

    struct TemperatureSensor {
        const char *name; // the profile key
        uint8_t offset;   // in the reading window
    };
    static constexpr std::array<TemperatureSensor, 4> kTemperatures{{
        {"cpu", 0x71},
        {"cpuPackage", 0x52},
        {"motherboard", 0x10},
        {"vrm", 0x12},
    }};

    struct FanInput {
        const char *name;
        uint8_t offset; // of the high byte; the low byte follows
        uint8_t bank;   // the monitor bank whose sources it follows
    };
    static constexpr std::array<FanInput, 7> kFans{{
        {"cpu", 0x3C, 0x02},
        {"cpuOpt", 0x3E, 0x02},
        {"chassis1", 0x3A, 0x01},
        {"chassis2", 0x40, 0x08},
        {"chassis3", 0x42, 0x09},
        {"aioPump", 0x44, 0x0A},
        {"chassis4", 0x46, 0x0B},
    }};

    struct RailInput {
        const char *name;
        uint8_t offset;
        uint32_t upperOhms; // of the divider in front of the input; 0: undivided
        uint32_t lowerOhms;
        uint32_t stepMillivolts;
    };
    static constexpr std::array<RailInput, 5> kRails{{
        {"vcore", 0x00, 100, 909, 8},
        {"12v", 0x04, 11000, 1000, 8},
        {"5v", 0x01, 12000, 3000, 8},
        {"3v3", 0x03, 0, 0, 16},
        {"memoryController", 0x0A, 0, 0, 16},
    }};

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

    // Reads the "superIo" section; ProfileError-style failures through the node.
    SuperIo(const ProfileNode &section, Clock &clock);
    ~SuperIo() override;
    SuperIo(const SuperIo &) = delete;
    SuperIo &operator=(const SuperIo &) = delete;

    // The board parts the chip reaches; both optional.
    void attachSensePads(PchGpio &gpio);
    void attachFirmware(GlobalLockFirmware &lock);
    // What the watchdog asserts when its count runs out: the board's reset. Without one the chip
    // resets only itself.
    void attachResetLine(std::function<void()> line) { resetLine_ = std::move(line); }

    // The chip as at power-on: every register at its reset value, configuration mode left, the
    // index latches and the selected device at 0, the watchdog stopped. The board model (readings,
    // fans plugged in, levels driven on inputs) is not the chip's and stays.
    void powerOnReset();

    struct WatchdogState {
        bool running;
        uint8_t count;                // register 0xF9
        uint64_t unitMicroseconds;    // a second or a minute, as register 0xF0 says now
        uint64_t elapsedMicroseconds; // of the running unit; 0 when stopped
    };
    WatchdogState watchdog() const;

    uint32_t read(uint16_t port, unsigned width) override;
    void write(uint16_t port, unsigned width, uint32_t value) override;
    std::optional<uint64_t> readMsr(uint32_t msr) override;
    bool writeMsr(uint32_t msr, uint64_t value) override;

    // The chip's state as a test sees it, without a bus cycle.
    bool inConfigMode() const { return configMode_; }
    uint8_t selectedDevice() const { return device_; }
    uint8_t configIndex() const { return configPort_.index(); }
    // The stored register (global ones whichever device is named); nullopt when it does not exist.
    std::optional<uint8_t> configRegister(uint8_t device, uint8_t index) const;
    bool setConfigRegister(uint8_t device, uint8_t index, uint8_t value);
    uint8_t hwmSelect() const { return hwm_.select(); }
    uint8_t hwmIndex() const { return hwmPort_.index(); }
    std::optional<uint8_t> hwmRegister(uint8_t bank, uint8_t index) const;
    bool setHwmRegister(uint8_t bank, uint8_t index, uint8_t value);

    PinDrive pinDrive(uint8_t pin) const;
    bool inputLevel(uint8_t pin) const;
    void driveInput(uint8_t pin, bool high);
    FanMode fanHeaderMode(FanHeader header) const;
    FanMode pluggedFan(FanHeader header) const { return plugged_[std::size_t(header)]; }

    // The board model, in plain units. BoardError for a value the registers cannot hold.
    int temperature(Temperature sensor) const { return temperatures_[std::size_t(sensor)].celsius; }
    std::optional<uint8_t> temperatureFault(Temperature sensor) const
    {
        return temperatures_[std::size_t(sensor)].fault;
    }
    void setTemperature(Temperature sensor, int celsius);
    void setTemperatureFault(Temperature sensor, uint8_t code);
    // The speed the fan turns at now: its curve over its sources, or its set speed.
    uint32_t fanRpm(Fan fan) const;
    std::optional<FanCurve> fanCurve(Fan fan) const { return fans_[std::size_t(fan)].curve; }
    // A set speed drops the fan's curve.
    void setFanRpm(Fan fan, uint32_t rpm);
    void setFanCurve(Fan fan, const FanCurve &curve);
    uint32_t railSetting(Rail rail) const { return rails_[std::size_t(rail)]; }
    void setRail(Rail rail, uint32_t millivolts);
    // The most the rail's input can read.
    uint32_t highestRail(Rail rail) const;
    // The raw register and the millivolts it stands for on the board's rail.
    uint8_t railRegister(Rail rail) const;
    uint32_t railReading(Rail rail) const;

    // By profile key; nullopt for a name the board has no such part for.
    static std::optional<Temperature> temperatureNamed(const std::string &name);
    static std::optional<Fan> fanNamed(const std::string &name);
    static std::optional<Rail> railNamed(const std::string &name);

    // A window byte as the monitor answers it.
    uint8_t windowByte(uint8_t offset) const;

    // Writes that broke the chip's rules (a source register written with the programming window
    // closed, the data port written outside configuration mode).
    const std::vector<std::string> &violations() const { return violations_; }
    void clearViolations() { violations_.clear(); }
    uint64_t firmwareCycles() const { return firmwareCycles_; }

    void save(Json &profile) const override;

  private:
    // The configuration space behind the index/data pair: device select, globals, the device's own.
    class ConfigSpace : public RegisterSpace {
      public:
        explicit ConfigSpace(SuperIo &chip) : chip_(chip) {}
        std::optional<uint8_t> read(uint8_t index) override;
        bool write(uint8_t index, uint8_t value) override;

      private:
        SuperIo &chip_;
    };

    struct TemperatureState {
        int celsius = 0;
        std::optional<uint8_t> fault;
    };
    struct FanState {
        uint32_t rpm = 0;
        std::optional<FanCurve> curve;
    };

    RegisterBank *deviceBank(uint8_t device);
    const RegisterBank *deviceBank(uint8_t device) const;
    uint8_t readByte(uint16_t port);
    void writeByte(uint16_t port, uint8_t value);
    void onConfigWrite();
    void onWatchdogWrite(uint8_t device, uint8_t index);
    bool watchdogArmed() const;
    uint64_t watchdogUnit() const;
    void startWatchdogUnit(uint64_t elapsed);
    void stopWatchdog();
    void watchdogTick();
    void onHwmWrite(uint8_t bank, uint8_t index);
    void updateSensePads();
    void firmwareCycle();
    std::optional<int> sourceTemperature(uint8_t bank, uint8_t code, bool &faulted) const;
    void readProfile(const ProfileNode &section);
    void restoreRegisters(const ProfileNode &registers);

    Clock &clock_;
    ConfigSpace configSpace_{*this};
    IndexDataPair configPort_{configSpace_};
    RegisterBank global_;
    std::array<RegisterBank, 16> devices_;
    BankedRegisters hwm_;
    IndexDataPair hwmPort_{hwm_};
    bool configMode_ = false;
    bool keyHalf_ = false; // one 0x87 seen
    uint8_t device_ = 0;

    std::array<bool, 100> inputs_{};
    std::array<FanMode, kFanHeaders.size()> plugged_{};
    std::array<TemperatureState, kTemperatures.size()> temperatures_{};
    std::array<FanState, kFans.size()> fans_{};
    std::array<uint32_t, kRails.size()> rails_{};

    PchGpio *pchGpio_ = nullptr;
    GlobalLockFirmware *lock_ = nullptr;
    bool firmwareShares_ = true;
    std::optional<Clock::WatcherId> watcher_;
    uint64_t firmwareCycles_ = 0;
    std::vector<std::string> violations_;

    std::function<void()> resetLine_;
    std::optional<Clock::TimerId> watchdogTimer_;
    uint64_t watchdogDue_ = 0;  // when the running unit ends
    uint64_t watchdogUnit_ = 0; // its length
};

} // namespace sim
