/*
 * Gives access to banked chip registers through an index port and a data port that work only after
 * a two-byte key. writePort() follows the key and hands bytes to the index/data pair, which comes
 * back through read() and write() to reach the selected device's bank or the global one. Writes
 * that land in a bank are passed to one observer with their device and index. The hardware side
 * uses stored() and set(), which need neither the key nor a selected device.
 */
#include "sim/devices/superio/ConfigSpace.h"

#include <fmt/format.h>

#include "sim/devices/superio/SavedRegisters.h"

namespace sim::superio {

namespace {

constexpr uint8_t kChipIdHigh = 0xB5;
constexpr uint8_t kChipIdLow = 0x61;
constexpr uint8_t kAltFunction = 0x2C;

// The chip's global registers at power-on.
std::vector<RegisterSpec> globalTable()
{
    std::vector<RegisterSpec> table{{0x20, kChipIdHigh, 0x00, 0}, {0x21, kChipIdLow, 0x00, 0}};
    for (uint8_t index = 0x22; index <= 0x2F; index++) {
        uint8_t reset = index == ConfigSpace::kProgrammingWindow ? ConfigSpace::kWindowClosed
                        : index == kAltFunction                  ? 0x08
                                                                 : 0x00;
        table.push_back({index, reset, 0xFF, 0});
    }
    return table;
}

} // namespace

ConfigSpace::ConfigSpace(const DeviceTables &devices, std::vector<std::string> &violations)
    : violations_(violations)
{
    std::vector<RegisterSpec> globals = globalTable();
    global_ = RegisterBank(globals);
    // The lambda looks at observer_ when a write happens, so the observer may be set or replaced
    // after construction. It captures this, which is why the space must not be copied.
    global_.setWriteObserver([this](uint8_t index, uint8_t, uint8_t) {
        if (observer_)
            observer_(kGlobal, index);
    });
    for (uint8_t device = 0; device < kDevices; device++) {
        devices_[device] = RegisterBank(devices[device]);
        devices_[device].setWriteObserver([this, device](uint8_t index, uint8_t, uint8_t) {
            if (observer_)
                observer_(device, index);
        });
    }
}

RegisterBank *ConfigSpace::bank(uint8_t device, uint8_t index)
{
    // The global range is tested first, so 0x20-0x2F resolve even while a device number above 15
    // is selected.
    if (isGlobal(index))
        return &global_;
    return device < kDevices ? &devices_[device] : nullptr;
}

const RegisterBank *ConfigSpace::bank(uint8_t device, uint8_t index) const
{
    if (isGlobal(index))
        return &global_;
    return device < kDevices ? &devices_[device] : nullptr;
}

std::optional<uint8_t> ConfigSpace::read(uint8_t index)
{
    if (index == kDeviceSelect)
        return device_;
    RegisterBank *b = bank(device_, index);
    return b != nullptr ? b->read(index) : std::nullopt;
}

bool ConfigSpace::write(uint8_t index, uint8_t value)
{
    if (index == kDeviceSelect) {
        // Any value is accepted, even past the last device; bank() then finds nothing for the
        // device registers until another number is written.
        device_ = value;
        return true;
    }
    RegisterBank *b = bank(device_, index);
    return b != nullptr && b->write(index, value);
}

uint8_t ConfigSpace::readPort(uint16_t port)
{
    if (!configMode_)
        return RegisterBank::kFloatingBus;
    return port == kIndexPort ? port_.index() : port_.readData();
}

void ConfigSpace::writePort(uint16_t port, uint8_t value)
{
    if (port == kDataPort) {
        if (configMode_)
            port_.writeData(value);
        else
            violations_.push_back(fmt::format(
                "configuration data port written ({}) outside configuration mode", hexByte(value)));
        return;
    }
    if (configMode_) {
        // The exit key is taken before the latch, so 0xAA can never be selected as a register
        // number through this port.
        if (value == kExitKey)
            configMode_ = false;
        else
            port_.writeIndex(value);
    } else if (value == kEnterKey) {
        // The first 0x87 finds keyHalf_ false, so the mode stays off and the flag turns true; the
        // second turns the mode on and clears the flag for the next entry.
        configMode_ = keyHalf_;
        keyHalf_ = !keyHalf_;
    } else {
        keyHalf_ = false;
    }
}

void ConfigSpace::foreignRead(uint8_t device, uint8_t index)
{
    // Entry is made by setting the flags, but the select and the read go through port_, so the
    // index latch and device_ really change. A driver that was in configuration mode finds it
    // closed afterwards and has to enter and select again.
    configMode_ = true;
    keyHalf_ = false;
    port_.writeIndex(kDeviceSelect);
    port_.writeData(device);
    port_.writeIndex(index);
    (void)port_.readData();
    configMode_ = false;
}

std::optional<uint8_t> ConfigSpace::stored(uint8_t device, uint8_t index) const
{
    if (index == kDeviceSelect)
        return device_;
    const RegisterBank *b = bank(device, index);
    return b != nullptr ? b->stored(index) : std::nullopt;
}

bool ConfigSpace::set(uint8_t device, uint8_t index, uint8_t value)
{
    RegisterBank *b = bank(device, index);
    if (b == nullptr || !b->set(index, value))
        return false;
    // Global registers are reported as kGlobal whatever device the caller named, matching what a
    // port write reports.
    if (observer_)
        observer_(isGlobal(index) ? kGlobal : device, index);
    return true;
}

void ConfigSpace::reset()
{
    global_.reset();
    for (RegisterBank &b : devices_)
        b.reset();
    port_.reset();
    configMode_ = false;
    keyHalf_ = false;
    device_ = 0;
}

// A section missing from the profile leaves its banks as they are, so call reset() first when the
// result must depend on the profile alone.
void ConfigSpace::restore(const ProfileNode &registers)
{
    if (registers.has("global"))
        restoreRegisters(global_, registers["global"]);
    if (registers.has("devices")) {
        ProfileNode devices = registers["devices"];
        for (const auto &[key, values] : devices.members())
            restoreRegisters(devices_[devices.numberFromKey(key, kDevices - 1)], values);
    }
}

void ConfigSpace::save(Json &registers) const
{
    // Empty sections are left out, so a chip at reset adds nothing to the profile. Configuration
    // mode, the latched index and the selected device are not saved.
    if (Json g = changedRegisters(global_); !g.empty())
        registers["global"] = std::move(g);
    for (std::size_t device = 0; device < kDevices; device++)
        if (Json d = changedRegisters(devices_[device]); !d.empty())
            registers["devices"][hexByte(uint8_t(device))] = std::move(d);
}

} // namespace sim::superio
