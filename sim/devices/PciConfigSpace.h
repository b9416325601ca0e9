// Bus 0 of the chipset's PCI configuration space as the memory-mapped configuration window (ECAM)
// shows it: 1 MiB at the window's base (0xC0000000 on this board), 4 KiB per function, a register at
// base + device << 15 | function << 12 | register. A 1 MiB mapping of the window and a 4 KiB mapping
// of one function both point straight at the bytes here.
//
// Functions on the board:
//   0:0.0  host bridge; register 0x50 (graphics control: bit 1 set = integrated graphics disabled)
//          and register 0x54 (device enable: bit 4 set = device 2 enabled)
//   0:2.0  integrated graphics, present or absent by profile
//   0:31.4 SMBus host controller; the 16-bit I/O base register at 0x20 holds the base of the
//          controller's I/O registers with bit 0 set (the I/O space indicator). Firmware may hide
//          the function ("pci.smbus.present": false): it then reads all ones like an absent one,
//          while the controller still answers at its I/O base, as the chipset keeps decoding it
//
// A function that is not present reads all ones (vendor 0xFFFF, what an unanswered configuration
// read returns) and ignores writes. In a present function the identification registers (vendor and
// device id, class code) and the SMBus I/O base register are read-only: the firmware programmed the
// base, and the controller's I/O ports are claimed there when the board is built. Every other byte
// of a present function holds what was last written (0 after reset). Read-only bytes are put back
// when a store could have changed them (MmioDevice::settle: a mapping closes, or a write through the
// C++ interface).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/core/MmioDevice.h"
#include "sim/core/ProfileNode.h"

namespace sim {

class PciConfigSpace : public MmioDevice {
  public:
    static constexpr const char *kSection = "pci";
    // The board component: board.component<PciConfigSpace>(PciConfigSpace::kComponentName).
    static constexpr const char *kComponentName = "pci";

    static constexpr uint64_t kDefaultEcamBase = 0xC0000000;
    static constexpr uint64_t kBusLength = 0x100000;
    static constexpr uint64_t kFunctionLength = 0x1000;
    static constexpr unsigned kDevices = 32;
    static constexpr unsigned kFunctionsPerDevice = 8;

    static constexpr uint16_t kChipsetVendorId = 0x8086;
    static constexpr uint16_t kAbsentVendorId = 0xFFFF;

    // Type 0 header.
    static constexpr uint16_t kVendorIdRegister = 0x00;
    static constexpr uint16_t kDeviceIdRegister = 0x02;
    static constexpr uint16_t kCommandRegister = 0x04;
    static constexpr uint16_t kClassCodeRegister = 0x09; // programming interface, subclass, base class

    static constexpr uint16_t kCommandIoSpace = 0x0001;
    static constexpr uint16_t kCommandMemorySpace = 0x0002;
    static constexpr uint16_t kCommandBusMaster = 0x0004;

    // Host bridge.
    static constexpr uint16_t kGraphicsControlRegister = 0x50;
    static constexpr uint16_t kDeviceEnableRegister = 0x54;
    static constexpr uint32_t kGraphicsDisabled = 1u << 1; // in the graphics control register
    static constexpr uint32_t kDevice2Enabled = 1u << 4;   // in the device enable register

    // SMBus host controller.
    static constexpr uint16_t kSmbusIoBaseRegister = 0x20;
    static constexpr uint32_t kIoSpaceIndicator = 1u << 0;
    static constexpr uint16_t kDefaultSmbusIoBase = 0xEFA0;
    static constexpr uint16_t kSmbusIoLength = 32;

    static constexpr uint16_t kDefaultHostBridgeDeviceId = 0xA700;
    static constexpr uint16_t kDefaultGraphicsDeviceId = 0xA780;
    static constexpr uint16_t kDefaultSmbusDeviceId = 0x7A23;

    struct Location {
        uint8_t device;
        uint8_t function;
    };
    static constexpr Location kHostBridge{0, 0};
    static constexpr Location kIntegratedGraphics{2, 0};
    static constexpr Location kSmbusController{31, 4};

    // A present function's configuration registers, as the bus reads and writes them.
    class Function {
      public:
        Function(PciConfigSpace &space, Location location);

        Location location() const { return location_; }
        uint16_t vendorId() const { return read<uint16_t>(kVendorIdRegister); }
        uint16_t deviceId() const { return read<uint16_t>(kDeviceIdRegister); }

        // T is uint8_t, uint16_t or uint32_t; BoardError when the register runs past the 4 KiB.
        template <class T> T read(uint16_t reg) const;
        // A store as a configuration write makes it: read-only bytes keep their values.
        template <class T> void write(uint16_t reg, T value);

      private:
        friend class PciConfigSpace;

        struct ReadOnlyField {
            uint16_t reg;
            uint32_t value;
            unsigned width;
        };

        uint8_t *config() const;
        void makeReadOnly(uint16_t reg, uint32_t value, unsigned width);
        void restoreReadOnly();

        PciConfigSpace &space_;
        Location location_;
        std::vector<ReadOnlyField> readOnly_;
    };

    // The "pci" section: {"ecamBase", "hostBridge": {"deviceId", "reg50", "reg54"},
    // "igd": {"present", "deviceId"}, "smbus": {"present", "deviceId", "ioBase"}}; every key has a
    // default ("present": true).
    explicit PciConfigSpace(const ProfileNode &section);
    PciConfigSpace(const PciConfigSpace &) = delete;
    PciConfigSpace &operator=(const PciConfigSpace &) = delete;

    // Where the SMBus host controller's I/O registers are ("pci.smbus.ioBase", 0xEFA0 by default,
    // aligned to the controller's 32 ports), for the models that claim them. Takes the "pci" section
    // (an empty object when the profile has none), so it answers before or without this component.
    static uint16_t smbusIoBaseFromProfile(const ProfileNode &section);

    // Offset of a register of bus 0 from the window's base.
    static constexpr uint64_t configOffset(uint8_t device, uint8_t function, uint16_t reg)
    {
        return uint64_t(device) << 15 | uint64_t(function) << 12 | reg;
    }

    uint64_t ecamBase() const { return ecamBase_; }
    uint16_t smbusIoBase() const { return smbusIoBase_; }

    // Null when the function is not present.
    Function *find(Location location);
    const Function *find(Location location) const;
    bool present(Location location) const { return find(location) != nullptr; }

    std::span<uint8_t> bytes() override { return bytes_; }
    void settle(uint64_t offset, uint64_t length) override;

  private:
    static unsigned slot(Location location)
    {
        return location.device * kFunctionsPerDevice + location.function;
    }
    Function &addFunction(Location location, uint16_t deviceId, uint32_t classCode, uint16_t command);

    uint64_t ecamBase_;
    uint16_t smbusIoBase_;
    std::vector<uint8_t> bytes_;
    std::vector<std::unique_ptr<Function>> functions_;
    std::array<Function *, kDevices * kFunctionsPerDevice> bySlot_{};
};

} // namespace sim
