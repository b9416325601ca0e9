/*
 * Models fan headers and fan speeds: which drive mode each header is in, and how fast each fan
 * turns for the temperature its source registers select. The constructor adds the fan banks and
 * the host temperature bank to the monitor, and rpm() later reads those same registers back to
 * find the hottest source and place it on the fan's curve. Header modes come from GPIO pins,
 * falling back on the plugged fan's type, and are pushed out to sense pads. Writes to source
 * registers while the programming window is closed are recorded as violations. Profile sections
 * load and save the plugged types, speeds and curves.
 */
#include "sim/devices/superio/FanController.h"

#include <fmt/format.h>

#include "sim/core/BoardError.h"
#include "sim/devices/PchGpio.h"
#include "sim/devices/superio/SavedRegisters.h"

namespace sim::superio {

namespace {

constexpr uint8_t kFanModeBits = 0x40; // bits 7-5 of source register 0x00 at reset

constexpr uint8_t kFirstSource = 0x00;
constexpr uint8_t kSecondSource = 0x1D;
constexpr uint8_t kThirdSource = 0x1E;
constexpr uint8_t kMultiSource = 0x1F;
constexpr uint8_t kSourceMask = 0x1F;

constexpr uint8_t kSourceCpu = 0x1C;
constexpr uint8_t kSourceMotherboard = 0x01;
constexpr uint8_t kSourceVrm = 0x03;
constexpr uint8_t kFanBankOfChassis4 = 0x0B;

// Code 0x1F selects the host temperature in bank 0x0B but no source in the other banks, so a code
// can be interpreted only together with its bank.
constexpr uint8_t hostSourceCode(uint8_t bank)
{
    return bank == kFanBankOfChassis4 ? 0x1F : 0x0B;
}
// sourceTemperature() has no match for this code in its bank, so a second or third source left at
// reset adds no reading.
constexpr uint8_t noSourceCode(uint8_t bank)
{
    return bank == kFanBankOfChassis4 ? 0x0A : 0x1F;
}

struct HostTemperatureRegister {
    uint8_t fanBank;
    uint8_t index; // in bank 0x0C
};
// Fan bank 0x02 has no row, so the host code gives no reading there.
constexpr std::array<HostTemperatureRegister, 5> kHostTemperatures{{
    {0x01, 0x2F},
    {0x08, 0x35},
    {0x09, 0x37},
    {0x0A, 0x39},
    {0x0B, 0x3C},
}};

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

bool isFanSourceRegister(uint8_t index)
{
    return index == kFirstSource || index == kSecondSource || index == kThirdSource || index == kMultiSource;
}

// The header's mode by its mode-select pin (rows) and mode-enable pin (columns), each released, low
// or high; nullopt: the mode of the fan plugged in. Mode-enable low is the DC override the BIOS uses
// for a DC fan; with it released the select pin decides, and a released select leaves the fan's own.
using Mode = std::optional<FanController::FanMode>;
constexpr Mode kDc = FanController::FanMode::Dc;
constexpr Mode kPwm = FanController::FanMode::Pwm;
constexpr Mode kPlugged = std::nullopt;
// Indexed by PinDrive cast to a number, so rows and columns must keep the enum's order. Select
// high with enable released gives PWM, but enable low turns any row to DC.
constexpr std::array<std::array<Mode, 3>, 3> kModeTable{{
    {kPlugged, kDc, kPlugged},
    {kDc, kDc, kDc},
    {kPwm, kDc, kPwm},
}};

} // namespace

// Has to run before the ConfigSpace is built, because that constructor makes its banks from these
// tables.
void FanController::addRegisters(ConfigSpace::DeviceTables &tables)
{
    tables[kDevice].push_back({ConfigSpace::kActivate, 0x00, 0xFF, 0});
    tables[kDevice].push_back({kLowSpeedEnables, 0x00, 0xFF, 0});
}

FanController::FanController(const ConfigSpace &config, HardwareMonitor &monitor, const GpioDevice &gpio,
                             std::vector<std::string> &violations)
    : config_(config), monitor_(monitor), gpio_(gpio), violations_(violations)
{
    for (const FanBank &f : kFanBanks) {
        // The mode bits share the byte with the source code: the CPU source is stored as 0x40 |
        // 0x1C = 0x5C, and rpm() masks it back to 0x1C.
        const std::array<RegisterSpec, 4> table{{
            {kFirstSource, uint8_t(kFanModeBits | f.firstSource), 0xFF, 0},
            {kSecondSource, noSourceCode(f.bank), 0xFF, 0},
            {kThirdSource, noSourceCode(f.bank), 0xFF, 0},
            {kMultiSource, 0x00, 0xFF, 0},
        }};
        uint8_t number = f.bank;
        // The bank number is captured by value since the loop variable is gone when a write
        // arrives. The captured this means the controller must stay in place for as long as the
        // monitor can report writes.
        monitor_.addBank(number, table).setWriteObserver([this, number](uint8_t index, uint8_t, uint8_t) {
            onBankWrite(number, index);
        });
    }
    std::vector<RegisterSpec> hosts;
    for (const HostTemperatureRegister &r : kHostTemperatures)
        hosts.push_back({r.index, 0x00, 0xFF, 0});
    monitor_.addBank(kHostTemperatureBank, hosts).setWriteObserver([this](uint8_t index, uint8_t, uint8_t) {
        onBankWrite(kHostTemperatureBank, index);
    });
    // Every header counts as having a PWM fan until readHeaders() says otherwise.
    plugged_.fill(FanMode::Pwm);
}

// Only the address is kept, so the GPIO object must outlive its use here. The pads are driven at
// once, so they match the present modes from the start.
void FanController::attachSensePads(PchGpio &gpio)
{
    pchGpio_ = &gpio;
    updateSensePads();
}

// Pads keep the level last driven, so this must run again after a mode pin or a plugged fan type
// changes; readHeaders() does not call it. Before attachSensePads() it does nothing.
void FanController::updateSensePads()
{
    if (pchGpio_ == nullptr)
        return;
    for (std::size_t h = 0; h < kFanHeaders.size(); h++) {
        uint32_t pad = kFanHeaders[h].sensePad;
        if (PchGpio::exists(pad))
            pchGpio_->driveInput(pad, headerMode(FanHeader(h)) == FanMode::Pwm);
    }
}

FanController::FanMode FanController::headerMode(FanHeader header) const
{
    using PinDrive = GpioDevice::PinDrive;
    const FanHeaderWiring &w = kFanHeaders[std::size_t(header)];
    PinDrive select = gpio_.pinDrive(w.selectPin);
    // A header wired without an enable pin is treated as if that pin were released, so its select
    // pin alone decides.
    PinDrive enable = w.enablePin == kNoPin ? PinDrive::Released : gpio_.pinDrive(w.enablePin);
    Mode mode = kModeTable[std::size_t(select)][std::size_t(enable)];
    return mode.value_or(plugged_[std::size_t(header)]);
}

void FanController::onBankWrite(uint8_t bank, uint8_t index)
{
    // In the host temperature bank every register is guarded, in a fan bank only the four source
    // registers. The write is recorded here, not undone.
    bool guarded = bank == kHostTemperatureBank || isFanSourceRegister(index);
    if (guarded && (config_.globals().stored(ConfigSpace::kProgrammingWindow).value_or(0) &
                    ConfigSpace::kWindowClosed) != 0)
        violations_.push_back(
            fmt::format("monitor bank {} register {} written with the programming window closed "
                        "(configuration register 0x28 bit 4 set)",
                        hexByte(bank), hexByte(index)));
}

// faulted is only ever set, never cleared, so the caller starts it at false and can pass it
// through several calls. An empty result with faulted still false means that the code selects no
// source.
std::optional<int> FanController::sourceTemperature(uint8_t bank, uint8_t code, bool &faulted) const
{
    using Temperature = HardwareMonitor::Temperature;
    auto sensor = [&](Temperature t) -> std::optional<int> {
        if (monitor_.temperatureFault(t)) {
            faulted = true;
            return std::nullopt;
        }
        return monitor_.temperature(t);
    };
    if (code == kSourceCpu)
        return sensor(Temperature::Cpu);
    if (code == kSourceMotherboard)
        return sensor(Temperature::Motherboard);
    if (code == kSourceVrm)
        return sensor(Temperature::Vrm);
    std::optional<uint8_t> host = hostTemperatureIndex(bank);
    // The byte is signed, so 0xF6 reads as -10 degrees. The dereferences rely on the constructor
    // having added the bank with a row for each entry of kHostTemperatures.
    if (code == hostSourceCode(bank) && host)
        return int(int8_t(*monitor_.bank(kHostTemperatureBank)->stored(*host)));
    return std::nullopt;
}

// A fan without a curve turns at its fixed speed. With one, the hottest usable source decides, and
// a single faulted sensor forces toRpm even if the other sources read cool.
uint32_t FanController::rpm(Fan fan) const
{
    const FanState &f = fans_[std::size_t(fan)];
    if (!f.curve)
        return f.rpm;
    const FanCurve &c = *f.curve;
    uint8_t number = HardwareMonitor::kFans[std::size_t(fan)].bank;
    const RegisterBank &bank = *monitor_.bank(number);
    std::vector<uint8_t> codes{uint8_t(*bank.stored(kFirstSource) & kSourceMask)};
    // Bit 0 brings in the second and third sources; while it is clear their registers are ignored,
    // whatever they hold.
    if ((*bank.stored(kMultiSource) & 1) != 0) {
        codes.push_back(uint8_t(*bank.stored(kSecondSource) & kSourceMask));
        codes.push_back(uint8_t(*bank.stored(kThirdSource) & kSourceMask));
    }
    bool faulted = false;
    std::optional<int> hottest;
    for (uint8_t code : codes) {
        std::optional<int> t = sourceTemperature(number, code, faulted);
        if (t && (!hottest || *t > *hottest))
            hottest = t;
    }
    // A controller that cannot tell how hot its source is runs the fan at full speed.
    if (faulted || !hottest || *hottest >= c.toCelsius)
        return c.toRpm;
    if (*hottest <= c.fromCelsius)
        return c.fromRpm;
    // Signed 64-bit arithmetic lets a curve fall as well as rise; an unsigned difference would
    // wrap when toRpm is the smaller.
    int64_t span = int64_t(c.toRpm) - int64_t(c.fromRpm);
    // From 600 RPM at 30 degrees to 1800 at 70, a source at 50 gives 600 + 1200 * 20 / 40 = 1200.
    // The divisor is not zero because setCurve() and readFans() refuse equal temperatures.
    return uint32_t(int64_t(c.fromRpm) + span * (*hottest - c.fromCelsius) / (c.toCelsius - c.fromCelsius));
}

void FanController::setRpm(Fan fan, uint32_t rpm)
{
    if (rpm > 0xFFFF)
        throw BoardError(fmt::format("got {} RPM but the monitor counts at most 65535", rpm));
    // Replacing the whole state also drops any curve, which would otherwise keep deciding the
    // speed.
    fans_[std::size_t(fan)] = {rpm, std::nullopt};
}

void FanController::setCurve(Fan fan, const FanCurve &curve)
{
    if (curve.fromCelsius >= curve.toCelsius || curve.fromRpm > 0xFFFF || curve.toRpm > 0xFFFF)
        throw BoardError("a fan curve runs from a lower to a higher temperature, at most 65535 RPM");
    // The fixed speed stays stored beside the curve, and saveFans() writes both.
    fans_[std::size_t(fan)].curve = curve;
}

void FanController::readHeaders(const ProfileNode &section)
{
    if (!section.has("fanHeaders"))
        return;
    for (const auto &[key, value] : section["fanHeaders"].members()) {
        std::size_t i = 0;
        while (i < kFanHeaders.size() && key != kFanHeaders[i].name)
            i++;
        // This check relies on failAt() not returning: i would be past the end of plugged_ below.
        if (i == kFanHeaders.size())
            value.failAt(value.key(), "a header the board does not have",
                         "cpu, chassis1, chassis2, chassis3, chassis4 or aioPump");
        std::string kind = value.string();
        if (kind != "pwm" && kind != "dc")
            value.fail("\"pwm\" or \"dc\"");
        plugged_[i] = kind == "pwm" ? FanMode::Pwm : FanMode::Dc;
    }
}

void FanController::readFans(const ProfileNode &section)
{
    if (!section.has("fans"))
        return;
    for (const auto &[key, value] : section["fans"].members()) {
        std::optional<Fan> fan = HardwareMonitor::fanNamed(key);
        if (!fan)
            value.failAt(value.key(), "a fan input the board does not have",
                         "cpu, cpuOpt, chassis1, chassis2, chassis3, aioPump or chassis4");
        FanState &f = fans_[std::size_t(*fan)];
        if (!value.json().is_object()) {
            f.rpm = uint32_t(value.number(0xFFFF));
            continue;
        }
        // The speed may be left out of an object and is then 0; it has no effect on rpm() while a
        // curve is set.
        f.rpm = uint32_t(value.numberOr("rpm", 0, 0xFFFF));
        if (!value.has("curve"))
            continue;
        ProfileNode c = value["curve"];
        auto celsius = [&](const char *name) {
            const Json &j = c[name].json();
            // The type is tested first, so get<int>() is not reached for a string or a fraction.
            if (!j.is_number_integer() || j.get<int>() < -64 || j.get<int>() > 127)
                c[name].fail("whole degrees Celsius from -64 to 127");
            return j.get<int>();
        };
        // Braces evaluate their members from left to right, so a profile with several bad values
        // fails on the first in this order.
        FanCurve curve{celsius("fromCelsius"), uint32_t(c["fromRpm"].number(0xFFFF)), celsius("toCelsius"),
                       uint32_t(c["toRpm"].number(0xFFFF))};
        // Equal temperatures are refused too, since rpm() divides by their difference.
        if (curve.fromCelsius >= curve.toCelsius)
            c["toCelsius"].fail(fmt::format("a temperature above fromCelsius ({})", curve.fromCelsius));
        f.curve = curve;
    }
}

// Saves the type of the plugged fan, not headerMode(), whose result also depends on the GPIO pins.
// All headers are written, even those at the default.
void FanController::saveHeaders(Json &section) const
{
    Json headers = Json::object();
    for (std::size_t h = 0; h < kFanHeaders.size(); h++)
        headers[kFanHeaders[h].name] = plugged_[h] == FanMode::Pwm ? "pwm" : "dc";
    section["fanHeaders"] = std::move(headers);
}

void FanController::saveFans(Json &section) const
{
    Json fans = Json::object();
    for (std::size_t i = 0; i < fans_.size(); i++) {
        const FanState &f = fans_[i];
        // Names are taken by position, so fans_ and HardwareMonitor::kFans must keep the same
        // order.
        const char *name = HardwareMonitor::kFans[i].name;
        if (!f.curve) {
            fans[name] = f.rpm;
            continue;
        }
        // A fan with a curve becomes an object and one without a plain number, the two forms
        // readFans() tells apart.
        fans[name] = {{"rpm", f.rpm},
                      {"curve",
                       {{"fromCelsius", f.curve->fromCelsius},
                        {"fromRpm", f.curve->fromRpm},
                        {"toCelsius", f.curve->toCelsius},
                        {"toRpm", f.curve->toRpm}}}};
    }
    section["fans"] = std::move(fans);
}

} // namespace sim::superio
