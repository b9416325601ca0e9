// The board's regulators as the voltages their registers make: the core and graphics regulator at
// SMBus 0x20 in its two modes, the rail regulator at 0x10, the rails the PCH pads switch and the
// DDR5 modules' PMICs; and the board profiles that differ from the default only in these devices.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "SimTestSupport.h"
#include "sim/core/Board.h"
#include "sim/devices/Ddr5Pmic.h"
#include "sim/devices/PadRails.h"
#include "sim/devices/PchGpio.h"
#include "sim/devices/RailRegulator.h"
#include "sim/devices/SmbusDevice.h"
#include "sim/devices/SmbusHost.h"
#include "sim/devices/SuperIo.h"
#include "sim/devices/VoltageRegulator.h"

namespace {

using sim::Json;
using Rail = sim::VoltageRegulator::Rail;

// Goes through the board's own SMBus host, so a register changed here is the one the regulator
// models read. The device belongs to the board, so the reference must not outlive it.
sim::SmbusDevice &deviceAt(sim::Board &board, uint8_t address)
{
    sim::SmbusDevice *device =
        board.component<sim::SmbusHost>(sim::SmbusHost::kComponentName).device(address);
    // Throwing makes GoogleTest fail the running test here, where going on would dereference a
    // null pointer.
    if (device == nullptr)
        throw std::runtime_error("no device at the address");
    return *device;
}

// The default board with the regulator at 0x20 holding `registers`, all others 0.
std::unique_ptr<sim::Board> regulatorBoard(const std::map<uint8_t, uint8_t> &registers)
{
    auto board = sim::Board::fromProfile(simtest::defaultProfile());
    sim::SmbusDevice &device = deviceAt(*board, 0x20);
    // Clearing also drops the mode bits the default profile sets, so a rail whose mode register
    // (0x1D or 0x39) is not in the map ends up in offset mode. This has to be setRegister: a write
    // over the bus leaves the mode bit as it was.
    for (unsigned reg = 0; reg < sim::SmbusDevice::kRegisterCount; reg++)
        device.setRegister(uint8_t(reg), 0);
    // Comes after the clearing, which would otherwise wipe these values.
    for (const auto &[reg, value] : registers)
        device.setRegister(reg, value);
    return board;
}

// Identifier n makes 245 mV + n * 5 mV: 111 gives 800, 71 gives 600 and 255 gives 1520. Identifier
// 0 is the exception and means off, even with an offset in use. The offset is a two's complement
// byte in 5 mV steps, so 0x81 is -127 steps and 1200 - 635 = 565, while 0x80 is -128 steps and
// gives 560.
TEST(VoltageRegulator, RailVoltagesFollowTheModeTheIdentifierAndTheOffsets)
{
    struct Case {
        const char *what;
        Rail rail;
        // The core rail uses 0x1D for the mode, 0x14 for the identifier, 0x1E bit 5 to put the
        // offset in use and 0x07 for the offset; the graphics rail uses 0x39, 0x32, 0x3A and 0x2B
        // in the same way. Core values in the graphics rows, such as 0x14 = 200, would show up in
        // the result if the rails were mixed up.
        std::map<uint8_t, uint8_t> registers;
        // Unless bit 4 of the mode register lets the identifier drive the output, the base is the
        // processor's request: 1200 for the core and 1100 for graphics. That is why 0x14 = 0x6F
        // changes nothing while 0x1D is 0x40.
        int millivolts;
    } cases[] = {
        {"identifier mode, following the processor", Rail::Core, {{0x1D, 0x40}, {0x14, 0x6F}}, 1200},
        {"identifier 111 drives the output", Rail::Core, {{0x1D, 0x50}, {0x14, 111}}, 800},
        {"identifier 71", Rail::Core, {{0x1D, 0x50}, {0x14, 71}}, 600},
        {"identifier 0 turns the output off",
         Rail::Core,
         {{0x1D, 0x50}, {0x14, 0}, {0x1E, 0x20}, {0x07, 4}},
         0},
        {"identifier 255 and 16 steps above it",
         Rail::Core,
         {{0x1D, 0x50}, {0x14, 255}, {0x1E, 0x20}, {0x07, 16}},
         1600},
        {"offsets not in use are not added", Rail::Core, {{0x1D, 0x50}, {0x14, 255}, {0x07, 16}}, 1520},
        {"offset mode, no offset", Rail::Core, {{0x1E, 0x20}}, 1200},
        {"offset mode, one step down", Rail::Core, {{0x1E, 0x20}, {0x07, 0xFF}}, 1195},
        {"offset mode, 127 steps down", Rail::Core, {{0x1E, 0x20}, {0x07, 0x81}}, 565},
        {"offset mode, 127 steps up", Rail::Core, {{0x1E, 0x20}, {0x07, 0x7F}}, 1835},
        {"offset mode, 0x80 is 128 steps down", Rail::Core, {{0x1E, 0x20}, {0x07, 0x80}}, 560},
        {"graphics identifier", Rail::Graphics, {{0x39, 0x50}, {0x32, 111}, {0x14, 200}}, 800},
        {"graphics follows its own request", Rail::Graphics, {{0x39, 0x40}}, 1100},
        {"graphics offset, only its own registers",
         Rail::Graphics,
         {{0x3A, 0x20}, {0x2B, 0x02}, {0x07, 0x50}},
         1110},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new board for each row, so no register carries over from the row before.
        auto board = regulatorBoard(c.registers);
        const auto &regulator =
            board->component<sim::VoltageRegulator>(sim::VoltageRegulator::kComponentName);
        EXPECT_EQ(regulator.voltageMillivolts(c.rail), c.millivolts);
    }
}

// Bit 6 of 0x1D and 0x39 is the mode, and a bus write changes only the bits around it. Both
// directions are tried: 0x10 written over 0x40 leaves 0x50, and 0x40 written over 0x00 leaves
// 0x00.
TEST(VoltageRegulator, TheModeBitKeepsItsValueAndTheRequestMovesTheOutput)
{
    auto board = regulatorBoard({{0x1D, 0x40}, {0x39, 0x00}});
    auto &regulator = board->component<sim::VoltageRegulator>(sim::VoltageRegulator::kComponentName);
    sim::SmbusDevice &device = deviceAt(*board, 0x20);
    device.writeByteData(0x1D, 0x10, 0);
    device.writeByteData(0x39, 0x40, 0);
    device.writeByteData(0x1E, 0x20, 0);
    EXPECT_EQ(device.registerValue(0x1D), 0x50) << "identifier mode stays";
    EXPECT_EQ(device.registerValue(0x39), 0x00) << "offset mode stays";
    EXPECT_EQ(device.registerValue(0x1E), 0x20) << "other registers store what is written";
    EXPECT_TRUE(regulator.identifierMode(Rail::Core));
    EXPECT_FALSE(regulator.identifierMode(Rail::Graphics));

    // Graphics is in offset mode with no offset in use, so its output equals the request exactly.
    regulator.setProcessorRequestMillivolts(Rail::Graphics, 950);
    EXPECT_EQ(regulator.voltageMillivolts(Rail::Graphics), 950);
    // Register 0x14 is still 0 from regulatorBoard. The offset just put in use through 0x1E does
    // not bring the output back.
    EXPECT_EQ(regulator.voltageMillivolts(Rail::Core), 0)
        << "bit 4 written: identifier 0 drives the core off";
}

// The hardware monitor reads the power-on core voltage the profile gives until software writes a
// register of the core rail; from then on it reads what the regulator makes (to the monitor's
// 8 mV steps), and so does MSR 0x198. The graphics rail's registers leave it alone.
TEST(VoltageRegulator, TheMonitorsCoreVoltageFollowsTheCoreRail)
{
    auto board = sim::Board::fromProfile(simtest::defaultProfile());
    auto &regulator = board->component<sim::VoltageRegulator>(sim::VoltageRegulator::kComponentName);
    auto &sio = board->component<sim::SuperIo>(sim::SuperIo::kComponentName);
    sim::SmbusDevice &device = deviceAt(*board, 0x20);
    const auto vcore = sim::SuperIo::Rail::Vcore;
    const uint32_t powerOn = sio.railSetting(vcore);
    // If the two values were equal at the start, the checks below could not tell a monitor that
    // follows the regulator from one that stays at its power-on value.
    ASSERT_NE(powerOn, uint32_t(regulator.voltageMillivolts(Rail::Core)));

    device.writeByteData(0x32, 0x90, 0); // graphics identifier
    EXPECT_EQ(sio.railSetting(vcore), powerOn);

    // The rows run in order on one board. The last repeats identifier 211 with bit 4 clear, so
    // 1200 instead of 1300 shows that the identifier no longer counts and that the output returns
    // after being off.
    const struct {
        uint8_t mode1, identifier;
        uint32_t millivolts;
    } cases[] = {
        {0x50, 191, 1200}, // identifier drives the output: 600 mV + 120 steps
        {0x50, 211, 1300},
        {0x50, 0, 0},      // identifier 0: the output is off
        {0x40, 211, 1200}, // identifier mode, following the processor's request
    };
    for (const auto &c : cases) {
        // The identifier goes in before the mode, and the monitor is compared only after both
        // writes, so the voltage between them is not checked.
        device.writeByteData(0x14, c.identifier, 0);
        device.writeByteData(0x1D, c.mode1, 0);
        EXPECT_EQ(sio.railSetting(vcore), c.millivolts) << int(c.identifier);
        // The MSR carries the voltage in units of 1/8192 V in bits 32 to 47, and the 500 rounds to
        // the nearest unit: 1300 mV is 10649.6 units, stored as 10650. The value must be 64 bits
        // wide for the shift by 32 to be defined.
        const uint64_t units = (uint64_t(c.millivolts) * 8192 + 500) / 1000;
        EXPECT_EQ(sio.readMsr(sim::SuperIo::kPerfStatusMsr), (units & 0xFFFF) << 32);
    }
}

// The rail's load current across the load-line resistance its code's high nibble sets (0.1 mOhm a
// unit), rounded to the nearest millivolt; the core rail's code is register 0x0D (0x0E is only its
// copy), the graphics rail's 0x2E.
TEST(VoltageRegulator, TheLoadLineCodeSetsTheDroopUnderLoad)
{
    struct Case {
        const char *what;
        Rail rail;
        std::map<uint8_t, uint8_t> registers;
        // Milliamps times the level times 0.1 mOhm gives the droop: 0xEE is level 14, so 100 A
        // across 1.4 mOhm takes 140 mV off 1200 and leaves 1060.
        int milliamps;
        // The droop comes off after identifier and offset are added: 111 with 4 steps up is 820,
        // and 50 A across 0.4 mOhm takes 20, leaving 800. Identifier 72 makes only 605 against a
        // droop of 1400, so the result stops at 0.
        int millivolts;
    } cases[] = {
        {"steepest line, 100 A", Rail::Core, {{0x1D, 0x40}, {0x0D, 0xEE}, {0x0E, 0xEE}}, 100000, 1060},
        {"level 4, 100 A", Rail::Core, {{0x1D, 0x40}, {0x0D, 0x88}, {0x0E, 0x88}}, 100000, 1120},
        {"no load, no droop", Rail::Core, {{0x1D, 0x40}, {0x0D, 0xEE}}, 0, 1200},
        {"flat line", Rail::Core, {{0x1D, 0x40}, {0x0D, 0x00}, {0x0E, 0xEE}}, 100000, 1200},
        {"0x0E is not the core's code", Rail::Core, {{0x1D, 0x40}, {0x0D, 0x22}, {0x0E, 0xEE}}, 125000, 1175},
        {"49.5 mV rounds up", Rail::Core, {{0x1D, 0x40}, {0x0D, 0x99}}, 55000, 1150},
        {"0.4 mV rounds down", Rail::Core, {{0x1D, 0x40}, {0x0D, 0x22}}, 2000, 1200},
        {"with the identifier and an offset",
         Rail::Core,
         {{0x1D, 0x50}, {0x14, 111}, {0x1E, 0x20}, {0x07, 4}, {0x0D, 0x44}},
         50000,
         800},
        {"never below 0", Rail::Core, {{0x1D, 0x50}, {0x14, 72}, {0x0D, 0xEE}}, 1000000, 0},
        {"graphics, its own code", Rail::Graphics, {{0x39, 0x40}, {0x2E, 0x44}, {0x0D, 0xEE}}, 50000, 1080},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto board = regulatorBoard(c.registers);
        auto &regulator = board->component<sim::VoltageRegulator>(sim::VoltageRegulator::kComponentName);
        // The load is set after the registers, so the voltage has to take in the current as it
        // stands when it is asked for.
        regulator.setLoadCurrentMilliamps(c.rail, c.milliamps);
        EXPECT_EQ(regulator.voltageMillivolts(c.rail), c.millivolts);
        // The other rail carries no load.
        const Rail other = c.rail == Rail::Core ? Rail::Graphics : Rail::Core;
        EXPECT_EQ(regulator.droopMillivolts(other), 0);
    }
}

// The power phase registers keep what is written and move no rail; a load-line write under load
// reaches the hardware monitor like any write to the core rail.
TEST(VoltageRegulator, PowerPhaseRegistersAreStorageAndTheMonitorSeesTheDroop)
{
    auto board = sim::Board::fromProfile(simtest::defaultProfile());
    auto &regulator = board->component<sim::VoltageRegulator>(sim::VoltageRegulator::kComponentName);
    auto &sio = board->component<sim::SuperIo>(sim::SuperIo::kComponentName);
    sim::SmbusDevice &device = deviceAt(*board, 0x20);
    // The starting voltages are taken from the default board, not from a cleared one, so the
    // checks below are relative to whatever the profile sets.
    const int core = regulator.voltageMillivolts(Rail::Core);
    const int graphics = regulator.voltageMillivolts(Rail::Graphics);

    // These two writes leave clear the bits that would move the core rail: bit 4 of 0x1D, which
    // lets the identifier drive, and bit 5 of 0x1E, which adds the offset.
    device.writeByteData(0x1D, 0x20, 0);
    device.writeByteData(0x1E, 0x10, 0);
    const std::map<uint8_t, uint8_t> extreme = {{0x01, 0x33}, {0x02, 0x33}, {0x03, 0x19}, {0x04, 0x00},
                                                {0x05, 0x70}, {0x06, 0x00}, {0x0B, 0x33}, {0x0C, 0x33}};
    for (const auto &[reg, value] : extreme)
        device.writeByteData(reg, value, 0);
    EXPECT_EQ(device.registerValue(0x1D), 0x60) << "bit 5 stored, identifier mode kept";
    EXPECT_EQ(device.registerValue(0x1E), 0x10);
    for (const auto &[reg, value] : extreme)
        EXPECT_EQ(device.registerValue(reg), value) << int(reg);
    EXPECT_EQ(regulator.voltageMillivolts(Rail::Core), core);
    EXPECT_EQ(regulator.voltageMillivolts(Rail::Graphics), graphics);

    // Setting the load is not a register write, so the monitor is compared only after the write to
    // 0x0D that follows.
    regulator.setLoadCurrentMilliamps(Rail::Core, 100000);
    device.writeByteData(0x0D, 0xEE, 0);
    EXPECT_EQ(sio.railSetting(sim::SuperIo::Rail::Vcore), uint32_t(core - 140));
    // The 100 A load is still there; level 0 makes the line flat, so the droop disappears and the
    // monitor returns to the starting voltage.
    device.writeByteData(0x0D, 0x00, 0);
    EXPECT_EQ(sio.railSetting(sim::SuperIo::Rail::Vcore), uint32_t(core));
}

// Bit 7 of a code is the sign and the low seven bits count 10 mV steps, unlike the two's
// complement offsets of the regulator at 0x20. So 0x83 is three steps down, 1116 - 30 = 1086, and
// 0x80 is a negative zero that changes nothing.
TEST(RailRegulator, SignMagnitudeStepsFromEachDefault)
{
    auto board = sim::Board::fromProfile(simtest::defaultProfile());
    const auto &regulator = board->component<sim::RailRegulator>(sim::RailRegulator::kComponentName);
    sim::SmbusDevice &device = deviceAt(*board, 0x10);
    const auto &memoryController = sim::RailRegulator::kOutputs[2];
    const struct {
        uint8_t code;
        int millivolts;
    } cases[] = {{0x00, 1116}, {0x83, 1086}, {0x04, 1156}, {0x80, 1116}, {0xFF, 1116 - 1270}};
    // The last code, 0xFF, is 127 steps down and gives -154 mV: this model does not stop at 0 as
    // the core rail's droop does.
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.code));
        device.setRegister(0x03, c.code);
        EXPECT_EQ(regulator.voltageMillivolts(memoryController), c.millivolts);
    }
    // The other two outputs keep their voltages whatever was put into 0x03.
    EXPECT_EQ(regulator.voltageMillivolts(sim::RailRegulator::kOutputs[0]), 1800);
    EXPECT_EQ(regulator.voltageMillivolts(sim::RailRegulator::kOutputs[1]), 1050);
}

TEST(PadRails, OnlyAPadDrivingHighSelectsTheHigherVoltage)
{
    auto board = sim::Board::fromProfile(simtest::defaultProfile());
    auto &gpio = board->component<sim::PchGpio>(sim::PchGpio::kComponentName);
    const auto &rails = board->component<sim::PadRails>(sim::PadRails::kComponentName);
    for (const auto &rail : sim::PadRails::kRails)
        EXPECT_EQ(rails.voltageMillivolts(rail), rail.lowerMillivolts)
            << rail.name << " is released at reset";

    const auto &pchCore = sim::PadRails::kRails[1];
    // Bit 0 is the level the pad drives, bit 8 turns its output off and bit 9 its input. 0x0101
    // has the level high but the output off, so the rail stays at 820; 0x0001 and 0x0201 both give
    // 920, because the input setting does not matter.
    const struct {
        uint32_t dw0;
        int millivolts;
    } cases[] = {{0x0201, 920}, {0x0200, 820}, {0x0101, 820}, {0x0301, 820}, {0x0001, 920}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dw0);
        gpio.writeDw0(pchCore.pad, c.dw0);
        EXPECT_EQ(rails.voltageMillivolts(pchCore), c.millivolts);
    }
}

TEST(Ddr5Pmic, SuppliesAndFrequenciesFromTheirFields)
{
    auto board = sim::Board::fromProfile(simtest::defaultProfile());
    const auto &pmic = board->component<sim::Ddr5Pmic>(sim::Ddr5Pmic::componentName(1));
    // The module at position 1 has its PMIC at SMBus address 0x49, so both names refer to the same
    // device.
    sim::SmbusDevice &device = deviceAt(*board, 0x49);
    EXPECT_EQ(pmic.position(), 1u);
    EXPECT_TRUE(pmic.reportsPresent());
    EXPECT_EQ(pmic.vddMillivolts(), 1100);
    EXPECT_EQ(pmic.vddqMillivolts(), 1100);
    EXPECT_EQ(pmic.vppMillivolts(), 1800);
    EXPECT_EQ(pmic.vldoMillivolts(), 1800);
    EXPECT_EQ(pmic.vddioMillivolts(), 1000);
    EXPECT_EQ(pmic.vddKilohertz(), 1000);
    EXPECT_EQ(pmic.vddqKilohertz(), 1000);
    EXPECT_EQ(pmic.vppKilohertz(), 1000);
    EXPECT_EQ(pmic.currentCapability(0x1C), 16u);

    // Bit 0 of a voltage register and the neighbouring fields of the shared registers do not count.
    device.setRegister(0x21, 0x51);
    // 0x3F clears only the top two bits, which select 1700 for VLDO; bits 2 and 1 are both set and
    // select 1200 for VDDIO.
    device.setRegister(0x2B, 0x3F);
    // 0xCE has 0 in bits 5 and 4, which makes VDDQ 750 kHz, and 2 in bits 1 and 0, which makes VPP
    // 1250 kHz. The fields between them are all ones, so a wrong mask would change the result.
    device.setRegister(0x2A, 0xCE);
    EXPECT_EQ(pmic.vddMillivolts(), 1000);
    EXPECT_EQ(pmic.vldoMillivolts(), 1700);
    EXPECT_EQ(pmic.vddioMillivolts(), 1200);
    EXPECT_EQ(pmic.vddqKilohertz(), 750);
    EXPECT_EQ(pmic.vppKilohertz(), 1250);
    // The model object stays on the board; only its own report of being present changes with this
    // register.
    device.setRegister(0x29, 0);
    EXPECT_FALSE(pmic.reportsPresent());
}

// The default board in identifier mode with two modules; the variants differ from it only in the
// SMBus devices, and what they change the models show.
TEST(RegulatorProfiles, VariantsDifferFromTheDefaultOnlyInTheirSmbusDevices)
{
    const struct {
        const char *file;
        bool identifierMode;
        std::vector<unsigned> modules;
    } cases[] = {
        {"default.json", true, {1, 3}},
        {"vrm-offset.json", false, {1, 3}},
        {"four-modules.json", true, {0, 1, 2, 3}},
        {"no-modules.json", true, {}},
    };
    // Compared as the boards would save their profiles: the variants are overlays of the default.
    const Json base = sim::Board::fromProfile(simtest::defaultProfile())->profile();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        auto board = sim::Board::fromFile(std::string(ZL_SIM_PROFILE_DIR) + "/" + c.file);
        Json profile = board->profile();
        const auto &regulator =
            board->component<sim::VoltageRegulator>(sim::VoltageRegulator::kComponentName);
        for (Rail rail : sim::VoltageRegulator::kRails)
            EXPECT_EQ(regulator.identifierMode(rail), c.identifierMode);
        EXPECT_EQ(regulator.voltageMillivolts(Rail::Core), 1200);
        EXPECT_EQ(regulator.voltageMillivolts(Rail::Graphics), 1100);
        std::vector<unsigned> modules;
        for (unsigned position = 0; position < sim::Ddr5Pmic::kPositions; position++) {
            // A position without a module has no component, and find returns null for it, so the
            // list ends up holding just the populated positions in ascending order.
            if (const auto *pmic = board->find<sim::Ddr5Pmic>(sim::Ddr5Pmic::componentName(position))) {
                EXPECT_TRUE(pmic->reportsPresent());
                modules.push_back(position);
            }
        }
        EXPECT_EQ(modules, c.modules);

        // Replaces the one section that may differ with the default's, so the comparison below
        // covers everything else. The models have to be checked before this, since they show what
        // the section changed.
        profile["smbus"] = base["smbus"];
        EXPECT_TRUE(profile == base) << c.file
                                     << " differs from the default elsewhere than in its SMBus devices";
    }
}

} // namespace
