// The Super I/O's configuration space: ports 0x2E (index) and 0x2F (data), the chip's global
// registers and its logical devices, each a bank of registers that the device owning it lists.
//
// Two writes of 0x87 to the index port enter configuration mode and a write of 0xAA leaves it;
// outside it both ports read 0xFF and writes go nowhere (only the two key bytes are listened for,
// and a write of the data port is recorded as a violation), as on the real part. In configuration
// mode the index port latches a register number: 0x07 selects the logical device, 0x20-0x2F are the
// chip's global registers (the same bytes whichever device is selected), 0x30 and up belong to the
// selected device. A register the selected device does not list reads 0xFF; so does every register
// of a device number that lists none.
//
// Global registers (reset value; all bits writable unless said):
//   0x20, 0x21  chip id 0xB5 0x61 (read-only)
//   0x28        reset 0x10: bit 4 set closes the fan-control programming window; the fan source
//               registers of the monitor are to be written only while it is clear
//   0x2C        reset 0x08: bit 3 routes a pin of the Chassis Fan 2 header's low-speed circuit to
//               its alternate function; the low-speed switch clears it
//   0x22-0x27, 0x29-0x2B, 0x2D-0x2F   stored, reset 0
//
// The logical devices' registers come from the parts of the chip that own them (their
// addRegisters()): GPIO groups in devices 0x07-0x09 (GpioDevice.h), the watchdog's count in 0x08
// and its control in 0x0D (Watchdog.h), the hardware monitor's base in 0x0B (HardwareMonitor.h),
// the fan control's enables in 0x0D (FanController.h). Those parts act on a write through the
// observer the chip sets.
//
// Profile: "registers": {"global": {...}, "devices": {"<ldn>": {...}}} holds the registers away
// from reset, as save() writes them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/Json.h"
#include "sim/core/ProfileNode.h"
#include "sim/devices/RegisterBank.h"

namespace sim::superio {

class ConfigSpace : public RegisterSpace {
  public:
    static constexpr uint16_t kIndexPort = 0x2E;
    static constexpr uint16_t kDataPort = 0x2F;

    static constexpr uint8_t kEnterKey = 0x87;
    static constexpr uint8_t kExitKey = 0xAA;
    static constexpr uint8_t kDeviceSelect = 0x07;
    static constexpr uint8_t kActivate = 0x30; // in every logical device that has one
    static constexpr uint8_t kProgrammingWindow = 0x28;
    static constexpr uint8_t kWindowClosed = 0x10;

    static constexpr std::size_t kDevices = 16;
    // What the write observer is given as the device of a global register.
    static constexpr uint8_t kGlobal = 0xFF;

    // Each logical device's register table, by device number; an index listed twice keeps its
    // first row.
    using DeviceTables = std::array<std::vector<RegisterSpec>, kDevices>;
    // Called after a write reached a register, through the ports or set().
    using WriteObserver = std::function<void(uint8_t device, uint8_t index)>;

    // Writes outside configuration mode are recorded in `violations`, which outlives the space.
    ConfigSpace(const DeviceTables &devices, std::vector<std::string> &violations);
    ConfigSpace(const ConfigSpace &) = delete;
    ConfigSpace &operator=(const ConfigSpace &) = delete;

    void setWriteObserver(WriteObserver observer) { observer_ = std::move(observer); }

    // The two ports, a byte at a time.
    uint8_t readPort(uint16_t port);
    void writePort(uint16_t port, uint8_t value);

    // One cycle of another user of the chip (the firmware), made as any driver makes it: enter
    // configuration mode, select `device`, read register `index`, leave. The device stays selected
    // and the index latched, as that user leaves them.
    void foreignRead(uint8_t device, uint8_t index);

    bool inConfigMode() const { return configMode_; }
    uint8_t selectedDevice() const { return device_; }
    uint8_t index() const { return port_.index(); }

    // The stored register (a global one whichever device is named; 0x07 the selected device);
    // nullopt when it does not exist.
    std::optional<uint8_t> stored(uint8_t device, uint8_t index) const;
    // The hardware's side: any bit, then the observer. False when the register does not exist.
    bool set(uint8_t device, uint8_t index, uint8_t value);

    // A logical device's bank (device < kDevices), for the part that owns its registers.
    RegisterBank &device(uint8_t device) { return devices_[device]; }
    const RegisterBank &device(uint8_t device) const { return devices_[device]; }
    const RegisterBank &globals() const { return global_; }

    // Every register at reset, configuration mode left, the index latch and the device at 0.
    void reset();

    // The "global" and "devices" members of the profile's "registers", and back.
    void restore(const ProfileNode &registers);
    void save(Json &registers) const;

    // The space behind the index/data pair.
    std::optional<uint8_t> read(uint8_t index) override;
    bool write(uint8_t index, uint8_t value) override;

  private:
    static bool isGlobal(uint8_t index) { return index >= 0x20 && index <= 0x2F; }
    RegisterBank *bank(uint8_t device, uint8_t index);
    const RegisterBank *bank(uint8_t device, uint8_t index) const;

    std::vector<std::string> &violations_;
    RegisterBank global_;
    std::array<RegisterBank, kDevices> devices_;
    IndexDataPair port_{*this};
    WriteObserver observer_;
    bool configMode_ = false;
    bool keyHalf_ = false; // one 0x87 seen
    uint8_t device_ = 0;
};

} // namespace sim::superio
