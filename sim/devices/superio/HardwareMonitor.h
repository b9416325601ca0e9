// The Super I/O's hardware monitor: its banked registers, the readings of the board it measures and
// the window it shows them in.
//
// Logical device 0x0B: 0x30 = 0x01 (active), 0x60/0x61 the base of its index/data pair, 0x0290.
//
// Banked registers, ports 0x295 (index) and 0x296 (data), not gated by configuration mode. Register
// 0x4E in every bank is the bank select: bits 3-0 the bank, bits 7-4 stored (reset 0x80; keeping
// them is the writer's business). A selected bank the monitor does not have has no registers (they
// read 0xFF). The banks themselves belong to the part that uses them: the fan controller's source
// and host-temperature banks (FanController.h).
//
// The reading window, ports 0x0A00-0x0AFF, read-only: temperatures as signed whole degrees at 0x71
// (CPU), 0x52 (CPU package), 0x10 (motherboard), 0x12 (VRM), or a fault code 0xC1-0xC7; fan speeds
// in RPM as high byte then low byte at 0x3C (CPU), 0x3E (CPU OPT), 0x3A (Chassis 1), 0x40
// (Chassis 2), 0x42 (Chassis 3), 0x44 (AIO Pump), 0x46 (Chassis 4), as its tachometer inputs count
// them; rails as the monitor's raw input register (8 or 16 mV a step behind the board's divider):
// 0x00 CPU core (100/909 Ω), 0x04 +12V (11000/1000 Ω), 0x01 +5V (12000/3000 Ω), 0x03 +3.3V and 0x0A
// memory controller (undivided, 16 mV steps). Other offsets read 0xFF. MSR 0x198 (read-only)
// carries the CPU core voltage in bits 47-32, in 1/8192 V.
//
// The temperatures and rails come from a small board model, set in plain units (°C, mV) by the
// profile or the C++ interface and converted to what the registers hold; a rail reads back as the
// nearest value the register can express (railReading()).
//
// Profile: "temperatures": {"cpu", "cpuPackage", "motherboard", "vrm": °C | {"fault":
// "0xC1".."0xC7"}}, "voltages": {"vcore", "12v", "5v", "3v3", "memoryController": mV}, and in
// "registers" {"hwm": {"<bank>": {...}}, "hwmSelect": N}, the banks' registers away from reset as
// save() writes them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "sim/core/Json.h"
#include "sim/core/ProfileNode.h"
#include "sim/devices/RegisterBank.h"
#include "sim/devices/superio/ConfigSpace.h"

namespace sim::superio {

class HardwareMonitor {
  public:
    static constexpr uint8_t kDevice = 0x0B;
    static constexpr uint16_t kIndexPort = 0x295;
    static constexpr uint16_t kDataPort = 0x296;
    static constexpr uint16_t kWindowBase = 0x0A00;
    static constexpr uint16_t kWindowLast = 0x0AFF;
    static constexpr uint32_t kPerfStatusMsr = 0x198;
    static constexpr uint8_t kBaseHigh = 0x60; // in logical device 0x0B; 0x61 the low byte
    static constexpr uint8_t kBankSelect = 0x4E;
    static constexpr uint8_t kBankMask = 0x0F;
    static constexpr uint8_t kSelectReset = 0x80;

    enum class Temperature { Cpu, CpuPackage, Motherboard, Vrm };
    enum class Fan { Cpu, CpuOpt, Chassis1, Chassis2, Chassis3, AioPump, Chassis4 };
    enum class Rail { Vcore, V12, V5, V3p3, MemoryController };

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

    // The speed a fan input counts.
    using Tachometer = std::function<uint32_t(Fan fan)>;

    // Logical device 0x0B's registers in the logical devices' tables.
    static void addRegisters(ConfigSpace::DeviceTables &tables);

    HardwareMonitor();
    HardwareMonitor(const HardwareMonitor &) = delete;
    HardwareMonitor &operator=(const HardwareMonitor &) = delete;

    // A bank behind the bank select, for the part that uses it; it lives as long as the monitor.
    RegisterBank &addBank(uint8_t number, std::span<const RegisterSpec> table);
    RegisterBank *bank(uint8_t number) { return banks_.bank(number); }
    const RegisterBank *bank(uint8_t number) const { return banks_.bank(number); }
    // What the fan inputs count; without it every fan reads 0 RPM.
    void attachTachometers(Tachometer tachometer) { tachometer_ = std::move(tachometer); }

    // The index/data pair and the reading window, a byte at a time.
    uint8_t readPort(uint16_t port);
    void writePort(uint16_t port, uint8_t value);
    static bool decodes(uint16_t port)
    {
        return port == kIndexPort || port == kDataPort || (port >= kWindowBase && port <= kWindowLast);
    }

    uint8_t select() const { return banks_.select(); }
    uint8_t index() const { return port_.index(); }
    // The stored register (0x4E the bank select in every bank); nullopt when it does not exist.
    std::optional<uint8_t> stored(uint8_t bank, uint8_t index) const;
    // The hardware's side: any bit, no observer. False when the register does not exist.
    bool set(uint8_t bank, uint8_t index, uint8_t value);
    // Bank 0 selected, the select's high bits kept, and the select register indexed: the monitor
    // as another user of the chip (the firmware) leaves it.
    void foreignSelectFirstBank();

    // The board model, in plain units. BoardError for a value the registers cannot hold.
    int temperature(Temperature sensor) const { return temperatures_[std::size_t(sensor)].celsius; }
    std::optional<uint8_t> temperatureFault(Temperature sensor) const
    {
        return temperatures_[std::size_t(sensor)].fault;
    }
    void setTemperature(Temperature sensor, int celsius);
    void setTemperatureFault(Temperature sensor, uint8_t code);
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
    // MSR 0x198 as the core voltage gives it.
    uint64_t perfStatus() const;

    // The select register and every bank at reset, the index latch at 0. The board model stays.
    void reset();

    void readTemperatures(const ProfileNode &section);
    void readVoltages(const ProfileNode &section);
    void restore(const ProfileNode &registers);
    void saveTemperatures(Json &section) const;
    void saveVoltages(Json &section) const;
    void save(Json &registers) const;

  private:
    struct TemperatureState {
        int celsius = 0;
        std::optional<uint8_t> fault;
    };

    BankedRegisters banks_;
    IndexDataPair port_{banks_};
    Tachometer tachometer_;
    std::array<TemperatureState, kTemperatures.size()> temperatures_{};
    std::array<uint32_t, kRails.size()> rails_{};
};

} // namespace sim::superio
