/*
 * Answers the monitor's ports from two separate stores: the banked registers, reached through the
 * index/data pair, and a board model of temperatures and rail voltages in plain units. The model
 * is turned into register bytes only when the reading window is read, so a rail keeps its exact
 * millivolts and is rounded on the way out. Fan speeds are not stored here but fetched through the
 * attached tachometer on each read. The profile functions load and save the model and the banks
 * separately, and reset() touches the banks and the index latch but not the model.
 */
#include "sim/devices/superio/HardwareMonitor.h"

#include <fmt/format.h>

#include "sim/core/BoardError.h"
#include "sim/devices/superio/SavedRegisters.h"

namespace sim::superio {

namespace {

// The forward conversion of the monitor's input: the register's step behind the board's divider,
// rounded to the nearest millivolt.
uint32_t railMillivolts(const HardwareMonitor::RailInput &rail, uint8_t raw)
{
    // For the core rail, raw 1 is 8 mV at the input: 1009 × 8 = 8072, divided by 909 gives 8
    // remainder 800, which rounds up to 9 mV. The early return must precede the division, as
    // undivided rails have 0 for lowerOhms. The largest product, 15000 × 2040 on the 5 V rail,
    // fits 32 bits.
    uint32_t mv = raw * rail.stepMillivolts;
    if (rail.upperOhms == 0)
        return mv;
    uint32_t total = (rail.upperOhms + rail.lowerOhms) * mv;
    uint32_t value = total / rail.lowerOhms;
    if (total % rail.lowerOhms >= rail.lowerOhms / 2)
        value++;
    return value;
}

// As bytes, -64 is 0xC0 and -56 is 0xC8, the neighbours of the fault codes, so both stay valid.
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

void HardwareMonitor::addRegisters(ConfigSpace::DeviceTables &tables)
{
    std::vector<RegisterSpec> &table = tables[kDevice];
    table.push_back({ConfigSpace::kActivate, 0x01, 0xFF, 0});
    // The base names the pair's first port, five below the index port.
    table.push_back({kBaseHigh, uint8_t(kIndexPort >> 8), 0xFF, 0});
    // Gives 0x90. Taking away five does not borrow from the high byte, so the line above can use
    // the index port's own.
    table.push_back({kBaseHigh + 1, uint8_t((kIndexPort - 5) & 0xFF), 0xFF, 0});
}

HardwareMonitor::HardwareMonitor() : banks_(kBankSelect, kSelectReset, kBankMask) {}

RegisterBank &HardwareMonitor::addBank(uint8_t number, std::span<const RegisterSpec> table)
{
    return banks_.addBank(number, table);
}

uint8_t HardwareMonitor::readPort(uint16_t port)
{
    if (port == kIndexPort)
        return port_.index();
    if (port == kDataPort)
        return port_.readData();
    if (port >= kWindowBase && port <= kWindowLast)
        return windowByte(uint8_t(port - kWindowBase));
    return RegisterBank::kFloatingBus;
}

void HardwareMonitor::writePort(uint16_t port, uint8_t value)
{
    if (port == kIndexPort)
        port_.writeIndex(value);
    else if (port == kDataPort)
        port_.writeData(value);
    // the reading window is read-only
}

std::optional<uint8_t> HardwareMonitor::stored(uint8_t bank, uint8_t index) const
{
    // Answered before the bank lookup, so the select can be read even under a bank number that
    // does not exist.
    if (index == kBankSelect)
        return banks_.select();
    const RegisterBank *b = banks_.bank(bank);
    return b != nullptr ? b->stored(index) : std::nullopt;
}

bool HardwareMonitor::set(uint8_t bank, uint8_t index, uint8_t value)
{
    RegisterBank *b = banks_.bank(bank);
    return b != nullptr && b->set(index, value);
}

void HardwareMonitor::foreignSelectFirstBank()
{
    port_.writeIndex(kBankSelect);
    // A select of 0x85 becomes 0x80.
    banks_.setSelect(uint8_t(banks_.select() & ~kBankMask));
}

void HardwareMonitor::setTemperature(Temperature sensor, int celsius)
{
    if (!representable(celsius))
        throw BoardError(
            fmt::format("the monitor cannot show {} °C: whole degrees from -64 to 127 but not -63 to "
                        "-57, whose bytes are its fault codes",
                        celsius));
    // Replaces the whole state, so a new temperature also ends a fault.
    temperatures_[std::size_t(sensor)] = {celsius, std::nullopt};
}

void HardwareMonitor::setTemperatureFault(Temperature sensor, uint8_t code)
{
    if (!isFaultCode(code))
        throw BoardError(fmt::format("got fault code {} but expected 0xC1-0xC7", hexByte(code)));
    // The degrees stay underneath: temperature() still returns them while the window shows the
    // code.
    temperatures_[std::size_t(sensor)].fault = code;
}

uint32_t HardwareMonitor::highestRail(Rail rail) const
{
    return railMillivolts(kRails[std::size_t(rail)], 0xFF);
}

void HardwareMonitor::setRail(Rail rail, uint32_t millivolts)
{
    uint32_t highest = highestRail(rail);
    if (millivolts > highest)
        throw BoardError(fmt::format("got {} mV on {} but its input reads at most {} mV", millivolts,
                                     kRails[std::size_t(rail)].name, highest));
    rails_[std::size_t(rail)] = millivolts;
}

// Tries all 256 raw values through the forward conversion, so the result agrees with railReading()
// including its rounding. For 3300 mV on the 3.3 V rail, 206 gives 3296 (4 off) and 207 gives 3312
// (12 off), so 206 wins. The strict comparison settles a tie on the lower raw value.
uint8_t HardwareMonitor::railRegister(Rail rail) const
{
    const RailInput &input = kRails[std::size_t(rail)];
    uint32_t wanted = rails_[std::size_t(rail)];
    uint8_t best = 0;
    uint32_t bestError = UINT32_MAX;
    for (unsigned raw = 0; raw <= 0xFF; raw++) {
        uint32_t mv = railMillivolts(input, uint8_t(raw));
        uint32_t error = mv > wanted ? mv - wanted : wanted - mv;
        if (error < bestError) {
            best = uint8_t(raw);
            bestError = error;
        }
    }
    return best;
}

uint32_t HardwareMonitor::railReading(Rail rail) const
{
    return railMillivolts(kRails[std::size_t(rail)], railRegister(rail));
}

uint8_t HardwareMonitor::windowByte(uint8_t offset) const
{
    for (std::size_t i = 0; i < kTemperatures.size(); i++) {
        if (kTemperatures[i].offset == offset) {
            const TemperatureState &t = temperatures_[i];
            // The cast through int8_t gives two's complement: -5 °C reads as 0xFB.
            return t.fault ? *t.fault : uint8_t(int8_t(t.celsius));
        }
    }
    for (std::size_t i = 0; i < kFans.size(); i++) {
        if (offset != kFans[i].offset && offset != kFans[i].offset + 1)
            continue;
        // 1500 RPM is 0x05DC, read as 0x05 and then 0xDC. Each byte asks the tachometer anew, so a
        // speed that changes between the two reads yields halves of different speeds.
        uint32_t rpm = tachometer_ ? tachometer_(Fan(i)) : 0;
        return offset == kFans[i].offset ? uint8_t(rpm >> 8) : uint8_t(rpm & 0xFF);
    }
    for (std::size_t i = 0; i < kRails.size(); i++) {
        if (kRails[i].offset == offset)
            return railRegister(Rail(i));
    }
    return RegisterBank::kFloatingBus;
}

uint64_t HardwareMonitor::perfStatus() const
{
    // Adding 500 rounds to the nearest unit: 1200 mV gives 9830 (0x2666). This starts from the set
    // voltage, not from the 8 mV steps the window shows.
    uint64_t units = (uint64_t(rails_[std::size_t(Rail::Vcore)]) * 8192 + 500) / 1000;
    return (units & 0xFFFF) << 32;
}

// The table position becomes the enum value, so kTemperatures must keep the enum's order; the fan
// and rail lookups rely on the same match.
std::optional<HardwareMonitor::Temperature> HardwareMonitor::temperatureNamed(const std::string &name)
{
    for (std::size_t i = 0; i < kTemperatures.size(); i++)
        if (name == kTemperatures[i].name)
            return Temperature(i);
    return std::nullopt;
}

std::optional<HardwareMonitor::Fan> HardwareMonitor::fanNamed(const std::string &name)
{
    for (std::size_t i = 0; i < kFans.size(); i++)
        if (name == kFans[i].name)
            return Fan(i);
    return std::nullopt;
}

std::optional<HardwareMonitor::Rail> HardwareMonitor::railNamed(const std::string &name)
{
    for (std::size_t i = 0; i < kRails.size(); i++)
        if (name == kRails[i].name)
            return Rail(i);
    return std::nullopt;
}

void HardwareMonitor::reset()
{
    banks_.reset();
    port_.reset();
}

// Sensors the profile does not name keep their present state.
void HardwareMonitor::readTemperatures(const ProfileNode &section)
{
    if (!section.has("temperatures"))
        return;
    for (const auto &[key, value] : section["temperatures"].members()) {
        std::optional<Temperature> sensor = temperatureNamed(key);
        if (!sensor)
            value.failAt(value.key(), "a sensor the board does not have",
                         "cpu, cpuPackage, motherboard or vrm");
        TemperatureState &t = temperatures_[std::size_t(*sensor)];
        const Json &json = value.json();
        if (json.is_object()) {
            uint64_t code = value["fault"].number(0xFF);
            // Checked at full width before the cast, so 0x1C1 cannot be cut down to a valid code.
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

void HardwareMonitor::readVoltages(const ProfileNode &section)
{
    if (!section.has("voltages"))
        return;
    for (const auto &[key, value] : section["voltages"].members()) {
        std::optional<Rail> rail = railNamed(key);
        if (!rail)
            value.failAt(value.key(), "a rail the monitor does not measure",
                         "vcore, 12v, 5v, 3v3 or memoryController");
        // The same ceiling as setRail(), so a profile cannot ask for more than the input can show.
        rails_[std::size_t(*rail)] = uint32_t(value.number(highestRail(*rail)));
    }
}

// Sets only what the profile names, and save() leaves out what is at reset, so a saved state comes
// back exactly only on a monitor that starts from reset. The banks must have been added
// beforehand, or their keys are refused.
void HardwareMonitor::restore(const ProfileNode &registers)
{
    if (registers.has("hwm")) {
        ProfileNode banks = registers["hwm"];
        for (const auto &[key, values] : banks.members()) {
            RegisterBank *b = banks_.bank(uint8_t(banks.numberFromKey(key, 0xFF)));
            if (b == nullptr)
                values.failAt(values.key(), key, "a monitor bank the chip has");
            restoreRegisters(*b, values);
        }
    }
    if (registers.has("hwmSelect"))
        banks_.setSelect(uint8_t(registers["hwmSelect"].number(0xFF)));
}

void HardwareMonitor::saveTemperatures(Json &section) const
{
    Json temperatures = Json::object();
    for (std::size_t i = 0; i < kTemperatures.size(); i++) {
        const TemperatureState &t = temperatures_[i];
        // A fault takes the place of the degrees, which are then not saved.
        if (t.fault)
            temperatures[kTemperatures[i].name] = {{"fault", hexByte(*t.fault)}};
        else
            temperatures[kTemperatures[i].name] = t.celsius;
    }
    section["temperatures"] = std::move(temperatures);
}

void HardwareMonitor::saveVoltages(Json &section) const
{
    Json voltages = Json::object();
    // Writes the set millivolts rather than the reading, so 3300 does not become 3296 after a save
    // and load.
    for (std::size_t i = 0; i < kRails.size(); i++)
        voltages[kRails[i].name] = rails_[i];
    section["voltages"] = std::move(voltages);
}

void HardwareMonitor::save(Json &registers) const
{
    // Indexing "hwm" creates it, so this happens only for a bank with something to save.
    for (const auto &[number, b] : banks_.banks())
        if (Json values = changedRegisters(b); !values.empty())
            registers["hwm"][hexByte(number)] = std::move(values);
    if (banks_.select() != kSelectReset)
        registers["hwmSelect"] = hexByte(banks_.select());
}

} // namespace sim::superio
