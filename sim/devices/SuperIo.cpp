/*
 * Emulates a Super I/O chip as drivers see it through I/O ports: an index/data pair for
 * configuration, another for the hardware monitor, and a read-only window of temperatures, fan
 * speeds and voltages. Port writes land in register banks, whose write observers refresh the
 * fan-header sense pads, run the watchdog and record violations. Window bytes are computed on
 * demand from the simulated sensors, and a fan with a curve follows the source registers of its
 * monitor bank. The constructor builds the banks before it loads the profile, since saved
 * registers go into them. While the firmware holds the shared lock it moves the same index and
 * bank selections that drivers use.
 */
#include "sim/devices/SuperIo.h"

#include <cstdlib>
#include <fmt/format.h>

#include "sim/core/BoardError.h"
#include "sim/devices/PchGpio.h"
#include "sim/firmware/GlobalLockFirmware.h"

namespace sim {

namespace {

// Read at configuration registers 0x20 (high byte) and 0x21 (low byte), so the two together give
// 0xB561.
constexpr uint8_t kChipIdHigh = 0xB5;
constexpr uint8_t kChipIdLow = 0x61;
constexpr uint8_t kAltFunction = 0x2C;
// Bit 7 lies outside kBankMask, so the select register starts on bank 0 with that bit set;
// firmwareCycle preserves the bit when it goes back to bank 0.
constexpr uint8_t kHwmSelectReset = 0x80;
constexpr uint8_t kBankMask = 0x0F;
constexpr uint8_t kFanModeBits = 0x40; // bits 7-5 of source register 0x00 at reset

// Register indexes within a fan bank. The first source always counts; the second and third count
// only while bit 0 of the multi-source register is set (see fanRpm).
constexpr uint8_t kFirstSource = 0x00;
constexpr uint8_t kSecondSource = 0x1D;
constexpr uint8_t kThirdSource = 0x1E;
constexpr uint8_t kMultiSource = 0x1F;
// A source code is the low five bits of a source register; the bits above it in register 0x00 hold
// the fan mode and must be masked off before comparing codes.
constexpr uint8_t kSourceMask = 0x1F;

constexpr uint8_t kSourceCpu = 0x1C;
constexpr uint8_t kSourceMotherboard = 0x01;
constexpr uint8_t kSourceVrm = 0x03;
constexpr uint8_t kFanBankOfChassis4 = 0x0B;

// The code that makes a fan follow a temperature written by the host. Bank 0x0B numbers its
// sources differently: 0x1F means the host there, but means no source in the other banks, so a
// code can be interpreted only together with its bank.
constexpr uint8_t hostSourceCode(uint8_t bank)
{
    return bank == kFanBankOfChassis4 ? 0x1F : 0x0B;
}
// The reset value of the second and third source registers. sourceTemperature finds no sensor for
// it, so switching on multi-source without choosing sources adds no temperature.
constexpr uint8_t noSourceCode(uint8_t bank)
{
    return bank == kFanBankOfChassis4 ? 0x0A : 0x1F;
}

// Pairs a fan bank with the register in the host temperature bank that feeds it.
struct HostTemperatureRegister {
    uint8_t fanBank;
    uint8_t index; // in bank 0x0C
};
constexpr std::array<HostTemperatureRegister, 5> kHostTemperatures{{
    {0x01, 0x2F},
    {0x08, 0x35},
    {0x09, 0x37},
    {0x0A, 0x39},
    {0x0B, 0x3C},
}};

// No value for a bank without a host temperature register, such as 0x02, where the host source
// code therefore yields no temperature.
std::optional<uint8_t> hostTemperatureIndex(uint8_t fanBank)
{
    for (const HostTemperatureRegister &r : kHostTemperatures)
        if (r.fanBank == fanBank)
            return r.index;
    return std::nullopt;
}

struct FanBank {
    uint8_t bank;
    uint8_t firstSource; // what the firmware sets at power-on
};
// The CPU fan and the pump follow the CPU, the chassis fans the board.
constexpr std::array<FanBank, 6> kFanBanks{{
    {0x01, kSourceMotherboard},
    {0x02, kSourceCpu},
    {0x08, kSourceMotherboard},
    {0x09, kSourceMotherboard},
    {0x0A, kSourceCpu},
    {0x0B, kSourceMotherboard},
}};

// The registers whose writes onHwmWrite expects to happen with the programming window open.
bool isFanSourceRegister(uint8_t index)
{
    return index == kFirstSource || index == kSecondSource || index == kThirdSource || index == kMultiSource;
}

// The header's mode by its mode-select pin (rows) and mode-enable pin (columns), each released, low
// or high; nullopt: the mode of the fan plugged in. Mode-enable low is the DC override the BIOS uses
// for a DC fan; with it released the select pin decides, and a released select leaves the fan's own.
using Mode = std::optional<SuperIo::FanMode>;
constexpr Mode kDc = SuperIo::FanMode::Dc;
constexpr Mode kPwm = SuperIo::FanMode::Pwm;
constexpr Mode kPlugged = std::nullopt;
// fanHeaderMode indexes this with the numeric values of PinDrive, so the order of rows and columns
// (released, low, high) must match the order of that enum. For example, select high with enable
// released gives row 2, column 0: PWM.
constexpr std::array<std::array<Mode, 3>, 3> kModeTable{{
    {kPlugged, kDc, kPlugged},
    {kDc, kDc, kDc},
    {kPwm, kDc, kPwm},
}};

// The chip's configuration registers at power-on.
std::vector<RegisterSpec> globalTable()
{
    // The ID registers get mask 0x00 where the others get 0xFF, because the ID is fixed.
    std::vector<RegisterSpec> table{{0x20, kChipIdHigh, 0x00, 0}, {0x21, kChipIdLow, 0x00, 0}};
    for (uint8_t index = 0x22; index <= 0x2F; index++) {
        // The programming window starts closed, so a driver has to open it before it changes a fan
        // source.
        uint8_t reset = index == SuperIo::kProgrammingWindow ? SuperIo::kWindowClosed
                        : index == kAltFunction              ? 0x08
                                                             : 0x00;
        table.push_back({index, reset, 0xFF, 0});
    }
    return table;
}

// A logical device gets the direction and data registers of the GPIO groups that live in it, plus
// the registers of its own function. A device with neither has an empty table.
std::vector<RegisterSpec> deviceTable(uint8_t device)
{
    std::vector<RegisterSpec> table;
    for (const SuperIo::GpioGroup &g : SuperIo::kGpioGroups) {
        if (g.device != device)
            continue;
        table.push_back({g.direction, 0xFF, 0xFF, 0}); // every pin an input at power-on
        table.push_back({g.data, 0x00, 0xFF, 0});
    }
    switch (device) {
    case 0x07:
    case 0x09:
        table.push_back({SuperIo::kActivate, 0x00, 0xFF, 0});
        break;
    case 0x08:
        table.push_back({SuperIo::kActivate, 0x00, 0xFF, 0});
        table.push_back({0xF9, 0x00, 0xFF, 0}); // watchdog time-out count
        break;
    case SuperIo::kFirmwareDevice:
        // Unlike the other devices here, this one is active from reset.
        table.push_back({SuperIo::kActivate, 0x01, 0xFF, 0});
        // Registers 0x60 and 0x61 publish the monitor's base address, high byte first. The index
        // port lies 5 above that base, hence the subtraction in the low byte.
        table.push_back({0x60, uint8_t(SuperIo::kHwmIndexPort >> 8), 0xFF, 0});
        table.push_back({0x61, uint8_t((SuperIo::kHwmIndexPort - 5) & 0xFF), 0xFF, 0});
        break;
    case 0x0D:
        table.push_back({SuperIo::kActivate, 0x00, 0xFF, 0});
        table.push_back({0xE1, 0x00, 0xFF, 0}); // low-speed control enables
        table.push_back({0xF0, 0x00, 0xFF, 0}); // watchdog control
        break;
    default:
        break;
    }
    return table;
}

std::string hex(uint8_t value)
{
    return fmt::format("0x{:02X}", value);
}

// The forward conversion of the monitor's input: the register's step behind the board's divider,
// rounded to the nearest millivolt.
uint32_t railMillivolts(const SuperIo::RailInput &rail, uint8_t raw)
{
    // This is the voltage at the chip's pin; a rail with no upper resistor is wired straight to it
    // and needs no scaling.
    uint32_t mv = raw * rail.stepMillivolts;
    if (rail.upperOhms == 0)
        return mv;
    // Multiplying before dividing keeps the fraction for rounding. With 10000 over 3000 ohms and
    // 800 mV at the pin, total is 10,400,000; dividing by 3000 gives 3466 with remainder 2000,
    // which is at least 1500, so the result is 3467 mV.
    uint32_t total = (rail.upperOhms + rail.lowerOhms) * mv;
    uint32_t value = total / rail.lowerOhms;
    if (total % rail.lowerOhms >= rail.lowerOhms / 2)
        value++;
    return value;
}

// Accepts what fits a signed byte down to -64, minus the gap: -64 is byte 0xC0 and -56 is 0xC8,
// while -63 to -57 would read as faults.
bool representable(int celsius)
{
    // Signed bytes 0xC1-0xC7 are the monitor's fault codes, not temperatures.
    return celsius >= -64 && celsius <= 127 && (celsius < -63 || celsius > -57);
}

bool isFaultCode(uint64_t code)
{
    return code >= 0xC1 && code <= 0xC7;
}

} // namespace

// The device-select register and 0x20-0x2F answer the same whichever device is selected; other
// indexes go to the selected device's bank. There is no value when the selected number has no
// bank.
std::optional<uint8_t> SuperIo::ConfigSpace::read(uint8_t index)
{
    if (index == kDeviceSelect)
        return chip_.device_;
    if (index >= 0x20 && index <= 0x2F)
        return chip_.global_.read(index);
    RegisterBank *bank = chip_.deviceBank(chip_.device_);
    return bank != nullptr ? bank->read(index) : std::nullopt;
}

bool SuperIo::ConfigSpace::write(uint8_t index, uint8_t value)
{
    if (index == kDeviceSelect) {
        // Any byte is accepted, even one beyond the device table; deviceBank then returns null and
        // accesses to that device's registers find nothing.
        chip_.device_ = value;
        return true;
    }
    if (index >= 0x20 && index <= 0x2F)
        return chip_.global_.write(index, value);
    RegisterBank *bank = chip_.deviceBank(chip_.device_);
    return bank != nullptr && bank->write(index, value);
}

// Builds the banks with their reset values, hooks up the observers and readers, sets the defaults
// for the board's inputs and only then applies the profile over them.
SuperIo::SuperIo(const ProfileNode &section, Clock &clock)
    : clock_(clock), hwm_(kBankSelect, kHwmSelectReset, kBankMask)
{
    std::vector<RegisterSpec> globals = globalTable();
    global_ = RegisterBank(globals);
    global_.setWriteObserver([this](uint8_t, uint8_t, uint8_t) { onConfigWrite(); });
    for (uint8_t device = 0; device < devices_.size(); device++) {
        std::vector<RegisterSpec> table = deviceTable(device);
        devices_[device] = RegisterBank(table);
        // The device number is captured by value, because the loop variable is gone by the time
        // the observer runs.
        devices_[device].setWriteObserver([this, device](uint8_t index, uint8_t, uint8_t) {
            onConfigWrite();
            onWatchdogWrite(device, index);
        });
    }
    // A data register shows the board's level on its input pins and the latch on its outputs.
    for (std::size_t group = 0; group < kGpioGroups.size(); group++) {
        const GpioGroup &g = kGpioGroups[group];
        // Direction bit 1 means input. With direction 0xF0, latch 0x05 and all pins high, the low
        // nibble comes from the latch and the high nibble from the pins, giving 0xF5. The levels
        // are looked up at each read, so a later driveInput is seen.
        devices_[g.device].setReader(g.data, [this, group, g](uint8_t latch) {
            uint8_t inputs = devices_[g.device].stored(g.direction).value_or(0xFF);
            uint8_t levels = 0;
            for (unsigned bit = 0; bit < 8; bit++)
                levels |= uint8_t(inputs_[group * 10 + bit] ? 1u << bit : 0);
            return uint8_t((latch & ~inputs) | (levels & inputs));
        });
    }

    for (const FanBank &f : kFanBanks) {
        // The mode bits and the source code share register 0x00: a CPU fan starts at 0x40 | 0x1C =
        // 0x5C, a board fan at 0x41.
        const std::array<RegisterSpec, 4> table{{
            {kFirstSource, uint8_t(kFanModeBits | f.firstSource), 0xFF, 0},
            {kSecondSource, noSourceCode(f.bank), 0xFF, 0},
            {kThirdSource, noSourceCode(f.bank), 0xFF, 0},
            {kMultiSource, 0x00, 0xFF, 0},
        }};
        RegisterBank &bank = hwm_.addBank(f.bank, table);
        uint8_t number = f.bank;
        bank.setWriteObserver([this, number](uint8_t index, uint8_t, uint8_t) { onHwmWrite(number, index); });
    }
    std::vector<RegisterSpec> hosts;
    for (const HostTemperatureRegister &r : kHostTemperatures)
        hosts.push_back({r.index, 0x00, 0xFF, 0});
    hwm_.addBank(kHostTemperatureBank, hosts).setWriteObserver([this](uint8_t index, uint8_t, uint8_t) {
        onHwmWrite(kHostTemperatureBank, index);
    });

    // Defaults for what the profile leaves out: GPIO inputs high and a PWM fan on each header.
    // This must come before readProfile, which overwrites single entries.
    inputs_.fill(true);
    plugged_.fill(FanMode::Pwm);
    readProfile(section);
}

// The timer and the clock watcher hold callbacks that use this object, so both must be gone before
// it is.
SuperIo::~SuperIo()
{
    stopWatchdog();
    if (watcher_)
        clock_.unwatch(*watcher_);
}

// Each section is optional, and an unknown name or a value out of range is refused with the
// accepted ones spelled out. The registers must be restored before the watchdog is looked at,
// since they decide whether it is armed and which unit it counts in.
void SuperIo::readProfile(const ProfileNode &section)
{
    firmwareShares_ = section.booleanOr("firmwareSharesChip", true);
    if (section.has("fanHeaders")) {
        for (const auto &[key, value] : section["fanHeaders"].members()) {
            std::size_t i = 0;
            // A search that runs off the end means an unknown header. The code after the check
            // uses i as an index, so it relies on failAt not returning.
            while (i < kFanHeaders.size() && key != kFanHeaders[i].name)
                i++;
            if (i == kFanHeaders.size())
                value.failAt(value.key(), "a header the board does not have",
                             "cpu, chassis1, chassis2, chassis3, chassis4 or aioPump");
            std::string kind = value.string();
            if (kind != "pwm" && kind != "dc")
                value.fail("\"pwm\" or \"dc\"");
            plugged_[i] = kind == "pwm" ? FanMode::Pwm : FanMode::Dc;
        }
    }
    if (section.has("gpioInputs")) {
        ProfileNode inputs = section["gpioInputs"];
        for (const auto &[key, value] : inputs.members()) {
            // Pins are numbered group * 10 + bit, so numbers ending in 8 or 9 name no pin: 97 is
            // group 9 bit 7, while 98 does not exist.
            uint64_t pin = inputs.numberFromKey(key, 97);
            if (pin % 10 > 7)
                value.failAt(value.key(), key, "a pin number group × 10 + bit, bit 0-7");
            inputs_[pin] = value.number(1) != 0;
        }
    }
    if (section.has("temperatures")) {
        for (const auto &[key, value] : section["temperatures"].members()) {
            std::optional<Temperature> sensor = temperatureNamed(key);
            if (!sensor)
                value.failAt(value.key(), "a sensor the board does not have",
                             "cpu, cpuPackage, motherboard or vrm");
            TemperatureState &t = temperatures_[std::size_t(*sensor)];
            const Json &json = value.json();
            if (json.is_object()) {
                uint64_t code = value["fault"].number(0xFF);
                if (!isFaultCode(code))
                    value["fault"].fail("a fault code 0xC1-0xC7");
                t.fault = uint8_t(code);
            } else if (json.is_number_integer() && representable(json.get<int>())) {
                t.celsius = json.get<int>();
            } else {
                value.fail("whole degrees Celsius from -64 to 127 but not -63 to -57 (the fault codes), or "
                           "{\"fault\": \"0xC1\"...\"0xC7\"}");
            }
        }
    }
    if (section.has("fans")) {
        for (const auto &[key, value] : section["fans"].members()) {
            std::optional<Fan> fan = fanNamed(key);
            if (!fan)
                value.failAt(value.key(), "a fan input the board does not have",
                             "cpu, cpuOpt, chassis1, chassis2, chassis3, aioPump or chassis4");
            FanState &f = fans_[std::size_t(*fan)];
            if (!value.json().is_object()) {
                // A bare number is a fixed speed and leaves the curve unset; an object may carry a
                // curve as well, and then fanRpm goes by the curve instead of the rpm.
                f.rpm = uint32_t(value.number(0xFFFF));
                continue;
            }
            f.rpm = uint32_t(value.numberOr("rpm", 0, 0xFFFF));
            if (value.has("curve")) {
                ProfileNode c = value["curve"];
                auto celsius = [&](const char *name) {
                    const Json &j = c[name].json();
                    // The ends of a curve may lie between -63 and -57, which a sensor may not:
                    // they are only compared with temperatures and never shown as a monitor byte.
                    if (!j.is_number_integer() || j.get<int>() < -64 || j.get<int>() > 127)
                        c[name].fail("whole degrees Celsius from -64 to 127");
                    return j.get<int>();
                };
                FanCurve curve{celsius("fromCelsius"), uint32_t(c["fromRpm"].number(0xFFFF)),
                               celsius("toCelsius"), uint32_t(c["toRpm"].number(0xFFFF))};
                // The temperatures must rise strictly, because fanRpm divides by their difference.
                if (curve.fromCelsius >= curve.toCelsius)
                    c["toCelsius"].fail(
                        fmt::format("a temperature above fromCelsius ({})", curve.fromCelsius));
                f.curve = curve;
            }
        }
    }
    if (section.has("voltages")) {
        for (const auto &[key, value] : section["voltages"].members()) {
            std::optional<Rail> rail = railNamed(key);
            if (!rail)
                value.failAt(value.key(), "a rail the monitor does not measure",
                             "vcore, 12v, 5v, 3v3 or memoryController");
            // The rail's voltage at raw value 0xFF is the most its input can show; anything above
            // could not be read back.
            uint32_t highest = railMillivolts(kRails[std::size_t(*rail)], 0xFF);
            rails_[std::size_t(*rail)] = uint32_t(value.number(highest));
        }
    }
    if (section.has("registers"))
        restoreRegisters(section["registers"]);
    // A watchdog that was running when the board was saved goes on with the unit it was in.
    uint64_t elapsed = 0;
    if (section.has("watchdog")) {
        ProfileNode watchdog = section["watchdog"];
        elapsed = watchdog.numberOr("elapsedMicroseconds", 0);
        // An elapsed time of a whole unit or more would put the next tick at or before the present
        // moment. The value matters only for an armed watchdog and is ignored otherwise.
        if (watchdogArmed() && elapsed >= watchdogUnit())
            watchdog["elapsedMicroseconds"].fail(
                fmt::format("less than the watchdog's unit ({} microseconds)", watchdogUnit()));
    }
    if (watchdogArmed())
        startWatchdogUnit(elapsed);
}

// Puts saved values back into the banks, with keys given as register indexes. Only registers that
// differ from reset need to be listed, as save writes them; the rest keep the values the
// constructor gave them.
void SuperIo::restoreRegisters(const ProfileNode &registers)
{
    auto restore = [](RegisterBank &bank, const ProfileNode &values) {
        for (const auto &[key, value] : values.members()) {
            // Refusing an index the bank does not have turns a mistyped profile into an error
            // instead of a silently lost setting.
            if (!bank.set(uint8_t(values.numberFromKey(key, 0xFF)), uint8_t(value.number(0xFF))))
                value.failAt(value.key(), key, "a register the chip has there");
        }
    };
    if (registers.has("global"))
        restore(global_, registers["global"]);
    if (registers.has("devices")) {
        ProfileNode devices = registers["devices"];
        for (const auto &[key, values] : devices.members())
            restore(devices_[devices.numberFromKey(key, devices_.size() - 1)], values);
    }
    if (registers.has("hwm")) {
        ProfileNode banks = registers["hwm"];
        for (const auto &[key, values] : banks.members()) {
            RegisterBank *bank = hwm_.bank(uint8_t(banks.numberFromKey(key, 0xFF)));
            if (bank == nullptr)
                values.failAt(values.key(), key, "a monitor bank the chip has");
            restore(*bank, values);
        }
    }
    // The bank-select register belongs to no bank, so it is saved and restored on its own.
    if (registers.has("hwmSelect"))
        hwm_.setSelect(uint8_t(registers["hwmSelect"].number(0xFF)));
}

// Drives the pads at once, since the profile may already have set registers that decide the header
// modes before there was a GPIO controller to drive.
void SuperIo::attachSensePads(PchGpio &gpio)
{
    pchGpio_ = &gpio;
    updateSensePads();
}

void SuperIo::attachFirmware(GlobalLockFirmware &lock)
{
    lock_ = &lock;
    // The watcher reads lock_ each time it runs, so attaching another lock only needs the pointer
    // replaced; a second watcher would run the firmware's cycle twice.
    if (watcher_)
        return;
    watcher_ = clock_.watch([this] {
        if (firmwareShares_ && lock_ != nullptr && lock_->state() == GlobalLockFirmware::State::Holding)
            firmwareCycle();
    });
}

// One cycle of the firmware's fan-control code, which uses the chip's ports as any driver does and
// leaves them as its cycle ends: configuration mode left, its own device selected, the monitor on
// bank 0 with the bank-select register indexed.
void SuperIo::firmwareCycle()
{
    // Entered directly rather than with the two key writes. A half-finished key sequence of a
    // driver is dropped, so that driver has to start it again.
    configMode_ = true;
    keyHalf_ = false;
    configPort_.writeIndex(kDeviceSelect);
    configPort_.writeData(kFirmwareDevice);
    configPort_.writeIndex(0x60);
    (void)configPort_.readData();
    // A driver that was in configuration mode without holding the lock finds itself thrown out
    // here, with another device selected.
    configMode_ = false;
    hwmPort_.writeIndex(kBankSelect);
    // Clears only the bank number and keeps the other bits of the select register: 0x8B becomes
    // 0x80.
    hwm_.setSelect(uint8_t(hwm_.select() & ~kBankMask));
    firmwareCycles_++;
}

RegisterBank *SuperIo::deviceBank(uint8_t device)
{
    return device < devices_.size() ? &devices_[device] : nullptr;
}

const RegisterBank *SuperIo::deviceBank(uint8_t device) const
{
    return device < devices_.size() ? &devices_[device] : nullptr;
}

// Outside configuration mode the configuration ports read as a floating bus, which is how a driver
// can tell that it has not entered the mode. The monitor's ports and the window answer in either
// state.
uint8_t SuperIo::readByte(uint16_t port)
{
    switch (port) {
    case kConfigIndexPort:
        return configMode_ ? configPort_.index() : RegisterBank::kFloatingBus;
    case kConfigDataPort:
        return configMode_ ? configPort_.readData() : RegisterBank::kFloatingBus;
    case kHwmIndexPort:
        return hwmPort_.index();
    case kHwmDataPort:
        return hwmPort_.readData();
    default:
        if (port >= kWindowBase && port <= kWindowLast)
            return windowByte(uint8_t(port - kWindowBase));
        return RegisterBank::kFloatingBus;
    }
}

void SuperIo::writeByte(uint16_t port, uint8_t value)
{
    switch (port) {
    case kConfigIndexPort:
        // In configuration mode the index port takes indexes, except for the exit key, which
        // leaves the mode; a register with that index cannot be selected through this port.
        if (configMode_) {
            if (value == kExitKey)
                configMode_ = false;
            else
                configPort_.writeIndex(value);
        } else if (value == kEnterKey) {
            // The enter key must arrive twice in a row. The first write finds keyHalf_ false, so
            // the mode stays off and keyHalf_ becomes true; the second finds it true, turns the
            // mode on and clears it for the next time.
            configMode_ = keyHalf_;
            keyHalf_ = !keyHalf_;
        } else {
            // Any other byte between the two keys breaks the sequence.
            keyHalf_ = false;
        }
        break;
    case kConfigDataPort:
        // Outside the mode the write changes no register but is recorded, because it shows a
        // driver that skipped the keys or lost the mode to another user of the chip.
        if (configMode_)
            configPort_.writeData(value);
        else
            violations_.push_back(
                fmt::format("configuration data port written ({}) outside configuration mode", hex(value)));
        break;
    case kHwmIndexPort:
        hwmPort_.writeIndex(value);
        break;
    case kHwmDataPort:
        hwmPort_.writeData(value);
        break;
    default:
        break; // the reading window is read-only
    }
}

// A wide access covers the following ports a byte at a time, as the bus splits it; a byte beyond
// the chip's ports floats.
uint32_t SuperIo::read(uint16_t port, unsigned width)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < width; i++) {
        uint16_t p = uint16_t(port + i);
        bool ours = p == kConfigIndexPort || p == kConfigDataPort || p == kHwmIndexPort ||
                    p == kHwmDataPort || (p >= kWindowBase && p <= kWindowLast);
        // The lowest port supplies the lowest byte, so a two-byte read of a fan's speed in the
        // window comes out byte-swapped: the window puts the high byte first.
        value |= uint32_t(ours ? readByte(p) : RegisterBank::kFloatingBus) << (8 * i);
    }
    return value;
}

void SuperIo::write(uint16_t port, unsigned width, uint32_t value)
{
    for (unsigned i = 0; i < width; i++)
        writeByte(uint16_t(port + i), uint8_t(value >> (8 * i)));
}

std::optional<uint64_t> SuperIo::readMsr(uint32_t msr)
{
    if (msr != kPerfStatusMsr)
        return std::nullopt;
    // Bits 47-32 of IA32_PERF_STATUS hold the core voltage in units of 1/8192 volt; adding 500
    // rounds to the nearest unit. For 1200 mV: (9,830,400 + 500) / 1000 = 9830, or 0x2666. The
    // value comes from the rail's set voltage, not from the coarser monitor reading.
    uint64_t units = (uint64_t(rails_[std::size_t(Rail::Vcore)]) * 8192 + 500) / 1000;
    return (units & 0xFFFF) << 32;
}

bool SuperIo::writeMsr(uint32_t msr, uint64_t value)
{
    (void)msr;
    (void)value;
    return false; // IA32_PERF_STATUS is read-only
}

// Looks into a given device without touching the chip's selection, configuration mode or index, so
// that callers can inspect state between a driver's accesses.
std::optional<uint8_t> SuperIo::configRegister(uint8_t device, uint8_t index) const
{
    if (index == kDeviceSelect)
        return device_;
    if (index >= 0x20 && index <= 0x2F)
        return global_.stored(index);
    const RegisterBank *bank = deviceBank(device);
    return bank != nullptr ? bank->stored(index) : std::nullopt;
}

// For 0x20-0x2F the device number does not matter, as those registers are global. The
// device-select register is not handled here, although configRegister can read it.
bool SuperIo::setConfigRegister(uint8_t device, uint8_t index, uint8_t value)
{
    RegisterBank *bank = index >= 0x20 && index <= 0x2F ? &global_ : deviceBank(device);
    if (bank == nullptr || !bank->set(index, value))
        return false;
    // Runs the same follow-up as a driver's write, so the sense pads and the watchdog match the
    // new value.
    onConfigWrite();
    onWatchdogWrite(device, index);
    return true;
}

std::optional<uint8_t> SuperIo::hwmRegister(uint8_t bank, uint8_t index) const
{
    if (index == kBankSelect)
        return hwm_.select();
    const RegisterBank *b = hwm_.bank(bank);
    return b != nullptr ? b->stored(index) : std::nullopt;
}

// Goes straight to the bank, whatever bank the select register points at.
bool SuperIo::setHwmRegister(uint8_t bank, uint8_t index, uint8_t value)
{
    RegisterBank *b = hwm_.bank(bank);
    return b != nullptr && b->set(index, value);
}

// The chip drives a pin only when its group is enabled in the device's activate register and its
// direction bit is 0. Otherwise the pin is released, as is a number that names no pin.
SuperIo::PinDrive SuperIo::pinDrive(uint8_t pin) const
{
    // Pin 83 is group 8, bit 3.
    unsigned group = pin / 10, bit = pin % 10;
    if (group >= kGpioGroups.size() || bit > 7)
        return PinDrive::Released;
    const GpioGroup &g = kGpioGroups[group];
    const RegisterBank &bank = devices_[g.device];
    bool active = (bank.stored(kActivate).value_or(0) & g.enableMask) != 0;
    bool input = (bank.stored(g.direction).value_or(0xFF) >> bit & 1) != 0;
    if (!active || input)
        return PinDrive::Released;
    return (bank.stored(g.data).value_or(0) >> bit & 1) != 0 ? PinDrive::High : PinDrive::Low;
}

bool SuperIo::inputLevel(uint8_t pin) const
{
    return pin < inputs_.size() && inputs_[pin];
}

void SuperIo::driveInput(uint8_t pin, bool high)
{
    if (pin >= inputs_.size() || pin % 10 > 7)
        throw BoardError(fmt::format("the Super I/O has no GPIO pin {}", pin));
    inputs_[pin] = high;
}

SuperIo::FanMode SuperIo::fanHeaderMode(FanHeader header) const
{
    const FanHeaderWiring &w = kFanHeaders[std::size_t(header)];
    PinDrive select = pinDrive(w.selectPin);
    // A header without a mode-enable pin behaves as if that pin were released, which leaves the
    // choice to the select pin.
    PinDrive enable = w.enablePin == kNoPin ? PinDrive::Released : pinDrive(w.enablePin);
    Mode mode = kModeTable[std::size_t(select)][std::size_t(enable)];
    return mode.value_or(plugged_[std::size_t(header)]);
}

void SuperIo::onConfigWrite()
{
    updateSensePads();
}

// Needs both the enable bit and a count above 0, so writing a count of 0 stops the watchdog as
// surely as disabling it does.
bool SuperIo::watchdogArmed() const
{
    const RegisterBank &bank = devices_[kWatchdogDevice];
    return (bank.stored(kActivate).value_or(0) & kWatchdogEnable) != 0 &&
           bank.stored(kWatchdogCount).value_or(0) != 0;
}

uint64_t SuperIo::watchdogUnit() const
{
    uint8_t control = devices_[kWatchdogControlDevice].stored(kWatchdogControl).value_or(0);
    return (control & kWatchdogSeconds) != 0 ? kSecondMicroseconds : kMinuteMicroseconds;
}

// A write of the count reloads the watchdog; one of the enable or the unit starts or stops it, and
// a new unit starts the running one again.
void SuperIo::onWatchdogWrite(uint8_t device, uint8_t index)
{
    bool count = device == kWatchdogDevice && index == kWatchdogCount;
    bool enable = device == kWatchdogDevice && index == kActivate;
    bool unit = device == kWatchdogControlDevice && index == kWatchdogControl;
    if (!count && !enable && !unit)
        return;
    // Writing the enable or the unit register again without a real change leaves a running unit
    // alone; only a count write restarts it unconditionally.
    if (!watchdogArmed())
        stopWatchdog();
    else if (count || !watchdogTimer_ || watchdogUnit() != watchdogUnit_)
        startWatchdogUnit(0);
}

void SuperIo::startWatchdogUnit(uint64_t elapsed)
{
    stopWatchdog();
    watchdogUnit_ = watchdogUnit();
    // Time already spent shortens the first unit: with a unit of 1,000,000 microseconds and
    // 400,000 elapsed, the tick comes 600,000 from now. Later units start from 0.
    watchdogDue_ = clock_.now() + watchdogUnit_ - elapsed;
    watchdogTimer_ = clock_.schedule(watchdogDue_, [this] { watchdogTick(); });
}

void SuperIo::stopWatchdog()
{
    if (watchdogTimer_)
        clock_.cancel(*watchdogTimer_);
    watchdogTimer_.reset();
}

// Counts down one unit at a time, keeping the register current so that a driver reads the units
// left. The watchdog expires when the count reaches 0, so a count of 3 runs for three units.
void SuperIo::watchdogTick()
{
    // This timer has just fired; dropping its id first keeps stopWatchdog from cancelling it
    // afterwards.
    watchdogTimer_.reset();
    RegisterBank &bank = devices_[kWatchdogDevice];
    uint8_t count = uint8_t(bank.stored(kWatchdogCount).value_or(1) - 1);
    bank.set(kWatchdogCount, count);
    if (count != 0) {
        startWatchdogUnit(0);
        return;
    }
    // With a reset line connected, the board decides what the time-out does; a chip on its own
    // resets only itself.
    if (resetLine_)
        resetLine_();
    else
        powerOnReset();
}

SuperIo::WatchdogState SuperIo::watchdog() const
{
    uint64_t now = clock_.now();
    // Recovers the time spent in the current unit from the due time: a unit of 1,000,000 due in
    // 600,000 has 400,000 elapsed. It is 0 when no timer runs.
    uint64_t elapsed = watchdogTimer_ && watchdogDue_ >= now ? watchdogUnit_ - (watchdogDue_ - now) : 0;
    return {watchdogTimer_.has_value(), devices_[kWatchdogDevice].stored(kWatchdogCount).value_or(0),
            watchdogUnit(), elapsed};
}

// Returns the registers, ports and selections to their power-on state. What lies outside the chip
// stays as it was: input levels, plugged fans, temperatures, fan speeds and rails, as well as the
// recorded violations.
void SuperIo::powerOnReset()
{
    stopWatchdog();
    global_.reset();
    for (RegisterBank &bank : devices_)
        bank.reset();
    hwm_.reset();
    configPort_.reset();
    hwmPort_.reset();
    configMode_ = false;
    keyHalf_ = false;
    device_ = 0;
    // The GPIO registers have just changed without a driver's write, so the pads have to be
    // brought into line here.
    updateSensePads();
}

void SuperIo::updateSensePads()
{
    if (pchGpio_ == nullptr)
        return;
    for (std::size_t h = 0; h < kFanHeaders.size(); h++) {
        uint32_t pad = kFanHeaders[h].sensePad;
        // Headers whose pad the PCH does not have are skipped. The pad reads high for PWM and low
        // for DC.
        if (PchGpio::exists(pad))
            pchGpio_->driveInput(pad, fanHeaderMode(FanHeader(h)) == FanMode::Pwm);
    }
}

void SuperIo::onHwmWrite(uint8_t bank, uint8_t index)
{
    // Only the fan source registers and the host temperatures are guarded. The handler records the
    // write and does not undo it, so the new value still takes effect.
    bool guarded = bank == kHostTemperatureBank || isFanSourceRegister(index);
    if (guarded && (global_.stored(kProgrammingWindow).value_or(0) & kWindowClosed) != 0)
        violations_.push_back(
            fmt::format("monitor bank {} register {} written with the programming window closed "
                        "(configuration register 0x28 bit 4 set)",
                        hex(bank), hex(index)));
}

void SuperIo::setTemperature(Temperature sensor, int celsius)
{
    if (!representable(celsius))
        throw BoardError(
            fmt::format("the monitor cannot show {} °C: whole degrees from -64 to 127 but not -63 to "
                        "-57, whose bytes are its fault codes",
                        celsius));
    // Setting a temperature also ends a fault on that sensor.
    temperatures_[std::size_t(sensor)] = {celsius, std::nullopt};
}

void SuperIo::setTemperatureFault(Temperature sensor, uint8_t code)
{
    if (!isFaultCode(code))
        throw BoardError(fmt::format("got fault code {} but expected 0xC1-0xC7", hex(code)));
    // The last temperature is kept underneath, but readers see the fault code until setTemperature
    // is called.
    temperatures_[std::size_t(sensor)].fault = code;
}

// Resolves a source code as the given fan bank understands it. No value with faulted left alone
// means that the code selects nothing here; faulted is set, and never cleared, when the chosen
// sensor reports a fault, so one flag can collect the result of several calls.
std::optional<int> SuperIo::sourceTemperature(uint8_t bank, uint8_t code, bool &faulted) const
{
    auto sensor = [&](Temperature t) -> std::optional<int> {
        const TemperatureState &s = temperatures_[std::size_t(t)];
        if (s.fault) {
            faulted = true;
            return std::nullopt;
        }
        return s.celsius;
    };
    if (code == kSourceCpu)
        return sensor(Temperature::Cpu);
    if (code == kSourceMotherboard)
        return sensor(Temperature::Motherboard);
    if (code == kSourceVrm)
        return sensor(Temperature::Vrm);
    std::optional<uint8_t> host = hostTemperatureIndex(bank);
    // The host writes a signed byte: 0xF6 stands for -10 degrees, not 246.
    if (code == hostSourceCode(bank) && host)
        return int(int8_t(*hwm_.bank(kHostTemperatureBank)->stored(*host)));
    return std::nullopt;
}

// Without a curve the speed is the one set. With one, the hottest of the bank's active sources
// picks a point on the curve, so a driver that reprograms the sources changes the speed read back.
uint32_t SuperIo::fanRpm(Fan fan) const
{
    const FanState &f = fans_[std::size_t(fan)];
    if (!f.curve)
        return f.rpm;
    const FanCurve &c = *f.curve;
    uint8_t number = kFans[std::size_t(fan)].bank;
    const RegisterBank &bank = *hwm_.bank(number);
    std::vector<uint8_t> codes{uint8_t(*bank.stored(kFirstSource) & kSourceMask)};
    if ((*bank.stored(kMultiSource) & 1) != 0) {
        codes.push_back(uint8_t(*bank.stored(kSecondSource) & kSourceMask));
        codes.push_back(uint8_t(*bank.stored(kThirdSource) & kSourceMask));
    }
    bool faulted = false;
    std::optional<int> hottest;
    for (uint8_t code : codes) {
        std::optional<int> t = sourceTemperature(number, code, faulted);
        // A source without a temperature is passed over, so an unused code does not matter as long
        // as another source has one. A faulted source is different: it forces full speed even when
        // the others can be read.
        if (t && (!hottest || *t > *hottest))
            hottest = t;
    }
    // A controller that cannot tell how hot its source is runs the fan at full speed.
    if (faulted || !hottest || *hottest >= c.toCelsius)
        return c.toRpm;
    if (*hottest <= c.fromCelsius)
        return c.fromRpm;
    // Signed arithmetic lets a curve fall as well as rise. From 800 RPM at 40 degrees to 2000 at
    // 80, a source at 55 gives 800 + 1200 * 15 / 40 = 1250.
    int64_t span = int64_t(c.toRpm) - int64_t(c.fromRpm);
    return uint32_t(int64_t(c.fromRpm) + span * (*hottest - c.fromCelsius) / (c.toCelsius - c.fromCelsius));
}

void SuperIo::setFanRpm(Fan fan, uint32_t rpm)
{
    if (rpm > 0xFFFF)
        throw BoardError(fmt::format("got {} RPM but the monitor counts at most 65535", rpm));
    // Clears the curve too; otherwise fanRpm would ignore the new speed.
    fans_[std::size_t(fan)] = {rpm, std::nullopt};
}

void SuperIo::setFanCurve(Fan fan, const FanCurve &curve)
{
    if (curve.fromCelsius >= curve.toCelsius || curve.fromRpm > 0xFFFF || curve.toRpm > 0xFFFF)
        throw BoardError("a fan curve runs from a lower to a higher temperature, at most 65535 RPM");
    // The fixed speed is left in place, so save still writes it next to the curve.
    fans_[std::size_t(fan)].curve = curve;
}

uint32_t SuperIo::highestRail(Rail rail) const
{
    return railMillivolts(kRails[std::size_t(rail)], 0xFF);
}

void SuperIo::setRail(Rail rail, uint32_t millivolts)
{
    uint32_t highest = highestRail(rail);
    if (millivolts > highest)
        throw BoardError(fmt::format("got {} mV on {} but its input reads at most {} mV", millivolts,
                                     kRails[std::size_t(rail)].name, highest));
    rails_[std::size_t(rail)] = millivolts;
}

// Inverts railMillivolts by trying all 256 raw values and keeping the one that reads closest to
// the wanted voltage. This keeps the rounding of the conversion in one place.
uint8_t SuperIo::railRegister(Rail rail) const
{
    const RailInput &input = kRails[std::size_t(rail)];
    uint32_t wanted = rails_[std::size_t(rail)];
    uint8_t best = 0;
    uint32_t bestError = UINT32_MAX;
    for (unsigned raw = 0; raw <= 0xFF; raw++) {
        uint32_t mv = railMillivolts(input, uint8_t(raw));
        uint32_t error = mv > wanted ? mv - wanted : wanted - mv;
        // The strict comparison lets the lower raw value win a tie. With an 8 mV step and no
        // divider, 1204 mV lies 4 mV from both 150 and 151, and 150 is chosen.
        if (error < bestError) {
            best = uint8_t(raw);
            bestError = error;
        }
    }
    return best;
}

// The voltage a driver would work out from the register, which can differ from the one set by the
// input's step.
uint32_t SuperIo::railReading(Rail rail) const
{
    return railMillivolts(kRails[std::size_t(rail)], railRegister(rail));
}

uint8_t SuperIo::windowByte(uint8_t offset) const
{
    for (std::size_t i = 0; i < kTemperatures.size(); i++) {
        if (kTemperatures[i].offset == offset) {
            const TemperatureState &t = temperatures_[i];
            // A fault code takes the place of the temperature in the same byte, which is why
            // representable rejects the temperatures that share its bytes.
            return t.fault ? *t.fault : uint8_t(int8_t(t.celsius));
        }
    }
    for (std::size_t i = 0; i < kFans.size(); i++) {
        // A speed takes two bytes, high byte first: 1250 RPM is 0x04E2, so 0x04 at the offset and
        // 0xE2 after it.
        if (kFans[i].offset == offset)
            return uint8_t(fanRpm(Fan(i)) >> 8);
        if (kFans[i].offset + 1 == offset)
            return uint8_t(fanRpm(Fan(i)) & 0xFF);
    }
    for (std::size_t i = 0; i < kRails.size(); i++) {
        if (kRails[i].offset == offset)
            return railRegister(Rail(i));
    }
    return RegisterBank::kFloatingBus;
}

std::optional<SuperIo::Temperature> SuperIo::temperatureNamed(const std::string &name)
{
    for (std::size_t i = 0; i < kTemperatures.size(); i++)
        if (name == kTemperatures[i].name)
            return Temperature(i);
    return std::nullopt;
}

std::optional<SuperIo::Fan> SuperIo::fanNamed(const std::string &name)
{
    for (std::size_t i = 0; i < kFans.size(); i++)
        if (name == kFans[i].name)
            return Fan(i);
    return std::nullopt;
}

std::optional<SuperIo::Rail> SuperIo::railNamed(const std::string &name)
{
    for (std::size_t i = 0; i < kRails.size(); i++)
        if (name == kRails[i].name)
            return Rail(i);
    return std::nullopt;
}

// Writes settings in the form that readProfile accepts. Optional parts that are back at their
// defaults are erased, because the profile may still hold them from when it was loaded and they
// would otherwise return at the next load.
void SuperIo::save(Json &profile) const
{
    Json &section = profile[kSection];
    section["present"] = true;
    section["firmwareSharesChip"] = firmwareShares_;
    Json headers = Json::object();
    for (std::size_t h = 0; h < kFanHeaders.size(); h++)
        headers[kFanHeaders[h].name] = plugged_[h] == FanMode::Pwm ? "pwm" : "dc";
    section["fanHeaders"] = std::move(headers);
    Json inputs = Json::object();
    // High is the default, so only the pins held low are listed.
    for (std::size_t pin = 0; pin < inputs_.size(); pin++)
        if (!inputs_[pin])
            inputs[std::to_string(pin)] = 0;
    if (inputs.empty())
        section.erase("gpioInputs");
    else
        section["gpioInputs"] = std::move(inputs);
    Json temperatures = Json::object();
    for (std::size_t i = 0; i < kTemperatures.size(); i++) {
        // A faulted sensor is saved as its fault alone, without the temperature underneath, since
        // the profile takes one or the other.
        const TemperatureState &t = temperatures_[i];
        if (t.fault)
            temperatures[kTemperatures[i].name] = {{"fault", hex(*t.fault)}};
        else
            temperatures[kTemperatures[i].name] = t.celsius;
    }
    section["temperatures"] = std::move(temperatures);
    Json fans = Json::object();
    for (std::size_t i = 0; i < kFans.size(); i++) {
        const FanState &f = fans_[i];
        if (!f.curve) {
            fans[kFans[i].name] = f.rpm;
            continue;
        }
        fans[kFans[i].name] = {{"rpm", f.rpm},
                               {"curve",
                                {{"fromCelsius", f.curve->fromCelsius},
                                 {"fromRpm", f.curve->fromRpm},
                                 {"toCelsius", f.curve->toCelsius},
                                 {"toRpm", f.curve->toRpm}}}};
    }
    section["fans"] = std::move(fans);
    Json voltages = Json::object();
    for (std::size_t i = 0; i < kRails.size(); i++)
        voltages[kRails[i].name] = rails_[i];
    section["voltages"] = std::move(voltages);

    // Only registers that differ from reset are saved, which keeps the profile short and lets the
    // rest follow the tables above.
    auto changed = [](const RegisterBank &bank) {
        Json values = Json::object();
        for (const auto &[index, value] : bank.changedFromReset())
            values[hex(index)] = hex(value);
        return values;
    };
    Json registers = Json::object();
    if (Json g = changed(global_); !g.empty())
        registers["global"] = std::move(g);
    for (std::size_t device = 0; device < devices_.size(); device++)
        if (Json d = changed(devices_[device]); !d.empty())
            registers["devices"][hex(uint8_t(device))] = std::move(d);
    for (const auto &[number, bank] : hwm_.banks())
        if (Json b = changed(bank); !b.empty())
            registers["hwm"][hex(number)] = std::move(b);
    if (hwm_.select() != kHwmSelectReset)
        registers["hwmSelect"] = hex(hwm_.select());
    if (registers.empty())
        section.erase("registers");
    else
        section["registers"] = std::move(registers);
    WatchdogState dog = watchdog();
    // At the very start of a unit there is nothing to record, as readProfile begins an armed
    // watchdog with a full unit anyway.
    if (dog.running && dog.elapsedMicroseconds != 0)
        section["watchdog"] = {{"elapsedMicroseconds", dog.elapsedMicroseconds}};
    else
        section.erase("watchdog");
}

} // namespace sim
