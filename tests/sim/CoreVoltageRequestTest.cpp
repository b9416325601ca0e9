// The processor's request on the SVID bus and what follows it: a VF write through the overclocking
// mailbox (MSR 0x150, driven through ZLIO on the board's clock as the plug-in drives it) moves the
// voltage the cores or the graphics ask for by the domain's offset; the core regulator's rails
// follow the request in both of its modes unless an identifier drives them, and the hardware
// monitor's CPU core voltage (its window byte 0x00 and MSR 0x198) moves with the core rail.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "SimTestSupport.h"
#include "sim/core/BoardBuilder.h"
#include "sim/devices/OcMailbox.h"
#include "sim/devices/SmbusDevice.h"
#include "sim/devices/SmbusHost.h"
#include "sim/devices/SuperIo.h"
#include "sim/devices/VoltageRegulator.h"
#include "sim/standins/BoardInstance.h"
#include "zl/kernel32.h"
#include "zl/zlio.h"

namespace {

using sim::Json;
using sim::OcMailbox;
using Rail = sim::VoltageRegulator::Rail;

constexpr uint32_t kMailboxMsr = 0x150;
constexpr uint64_t kRunBit = uint64_t(1) << 63;

// Offsets as the plug-in puts them in the VF word's bits 31:21 (1/1024 V, two's complement).
constexpr uint32_t kMinus50mV = 0x7CD;
constexpr uint32_t kPlus50mV = 0x033;

uint64_t readMailbox()
{
    uint64_t value = 0;
    EXPECT_EQ(ZLIO_ReadMSR(kMailboxMsr, &value), 1u);
    return value;
}

void writeMailbox(uint64_t value)
{
    EXPECT_NE(ZLIO_WriteMSR(kMailboxMsr, &value), 0u);
}

// One command with the run bit, polled (a millisecond between polls) until the reply; the reply.
uint64_t command(uint8_t command, uint8_t domain, uint32_t data)
{
    writeMailbox(kRunBit | uint64_t(command) << 32 | uint64_t(domain) << 40 | data);
    for (int poll = 0; poll < 1000 && (readMailbox() & kRunBit) != 0; poll++)
        Sleep(1);
    return readMailbox();
}

// Reads the domain's VF word and writes it back with `offsetField`; the write's completion code.
uint8_t writeOffset(uint8_t domain, uint32_t offsetField)
{
    const uint32_t word = uint32_t(command(OcMailbox::kReadVf, domain, 0));
    return uint8_t(command(OcMailbox::kWriteVf, domain, (word & 0x1FFFFFu) | offsetField << 21) >> 32);
}

sim::VoltageRegulator &regulator()
{
    return sim::board().component<sim::VoltageRegulator>(sim::VoltageRegulator::kComponentName);
}

sim::SmbusDevice &regulatorDevice()
{
    return *sim::board().component<sim::SmbusHost>(sim::SmbusHost::kComponentName).device(0x20);
}

// What the plug-in's "CPU Core Voltage" reads: window byte 0x00.
uint8_t monitorRegister()
{
    uint32_t value = 0;
    EXPECT_NE(GetPortVal(0x0A00, &value, 1), 0);
    return uint8_t(value);
}

uint32_t monitorMillivolts()
{
    return sim::board()
        .component<sim::SuperIo>(sim::SuperIo::kComponentName)
        .railReading(sim::SuperIo::Rail::Vcore);
}

Json readProfile(const std::string &name)
{
    std::ifstream file(std::string(ZL_SIM_PROFILE_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << name;
    std::stringstream text;
    text << file.rdbuf();
    return sim::BoardBuilder::parse(text.str(), name);
}

// The default board: identifier mode, both rails following the processor's 1.200 V and 1.100 V; the
// monitor at 1252 mV (register 141, about 8.88 mV a step behind its 100/909 Ohm divider).
TEST(CoreVoltageRequest, AnOffsetInForceMovesItsDomainsRailAndTheMonitorWithTheCoreRail)
{
    struct Case {
        const char *what;
        uint8_t domain;
        uint32_t offsetField;
        int core, graphics;      // the rails, mV
        uint8_t coreIdentifier;  // register 0x14
        uint8_t monitorRegister; // window byte 0x00
        uint32_t monitor;        // what it stands for, mV
    } cases[] = {
        {"cores -50 mV", 0, kMinus50mV, 1150, 1100, 181, 135, 1199},
        {"cores +50 mV", 0, kPlus50mV, 1250, 1100, 201, 147, 1305},
        {"cores -1 mV: less than half an identifier", 0, 0x7FF, 1200, 1100, 191, 141, 1252},
        {"cores -3 mV: the nearer identifier is 5 mV down", 0, 0x7FD, 1195, 1100, 190, 140, 1243},
        {"cores +999 mV: the highest identifier, 1520 mV", 0, 0x3FF, 1520, 1100, 255, 177, 1572},
        {"cores -999 mV: the lowest identifier, 250 mV", 0, 0x401, 250, 1100, 1, 34, 302},
        {"graphics -50 mV: its own rail only", 1, kMinus50mV, 1200, 1050, 191, 141, 1252},
        {"ring -50 mV: supplied inside the processor", 2, kMinus50mV, 1200, 1100, 191, 141, 1252},
        {"system agent -50 mV", 4, kMinus50mV, 1200, 1100, 191, 141, 1252},
        {"efficient-core L2 -50 mV", 5, kMinus50mV, 1200, 1100, 191, 141, 1252},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim::boot(simtest::defaultProfile());
        ASSERT_EQ(monitorRegister(), 141);
        ASSERT_EQ(writeOffset(c.domain, c.offsetField), OcMailbox::kDone);
        EXPECT_EQ(regulator().voltageMillivolts(Rail::Core), c.core);
        EXPECT_EQ(regulator().voltageMillivolts(Rail::Graphics), c.graphics);
        EXPECT_EQ(regulatorDevice().registerValue(0x14), c.coreIdentifier);
        EXPECT_EQ(monitorRegister(), c.monitorRegister);
        EXPECT_EQ(monitorMillivolts(), c.monitor);
        // MSR 0x198 bits 47-32 carry the monitor's core voltage in 1/8192 V.
        const int64_t millivolts = 1252 + (c.core - 1200);
        uint64_t perfStatus = 0;
        ASSERT_EQ(ZLIO_ReadMSR(0x198, &perfStatus), 1u);
        EXPECT_EQ(perfStatus >> 32, uint64_t((millivolts * 8192 + 500) / 1000));
    }
}

// Only a VF write the processor ran puts an offset in force: a refused write, a write dropped while
// the mailbox is busy and a request written without the run bit leave the request alone, and a write
// that ran but keeps the offset (a ratio change) leaves the identifier register as it was.
TEST(CoreVoltageRequest, OnlyAWriteThatRanMovesTheRequest)
{
    Json profile = simtest::defaultProfile();
    profile["ocMailbox"]["domains"]["0"]["voltageOffsetSupported"] = false;
    sim::boot(profile);
    EXPECT_EQ(writeOffset(0, kMinus50mV), OcMailbox::kNotSupported);

    const uint64_t graphicsWrite = uint64_t(OcMailbox::kWriteVf) << 32 | uint64_t(1) << 40 |
                                   (uint32_t(command(OcMailbox::kReadVf, 1, 0)) & 0x1FFFFFu) |
                                   kMinus50mV << 21;
    writeMailbox(kRunBit | uint64_t(OcMailbox::kReadVf) << 32 | uint64_t(1) << 40);
    writeMailbox(kRunBit | graphicsWrite); // while the read runs: dropped
    while ((readMailbox() & kRunBit) != 0)
        Sleep(1);
    writeMailbox(graphicsWrite); // no run bit: it only sits in the register

    EXPECT_EQ(regulator().processorRequestMillivolts(Rail::Core), 1200);
    EXPECT_EQ(regulator().processorRequestMillivolts(Rail::Graphics), 1100);
    EXPECT_EQ(regulatorDevice().registerValue(0x14), 191);
    EXPECT_EQ(monitorRegister(), 141);
    bool dropped = false;
    for (const OcMailbox::Command &c : sim::board().component<OcMailbox>(OcMailbox::kComponentName).log())
        dropped = dropped || (c.dropped && c.request == (kRunBit | graphicsWrite));
    EXPECT_TRUE(dropped);

    regulatorDevice().setRegister(0x14, 200);
    const uint32_t cores = uint32_t(command(OcMailbox::kReadVf, 0, 0));
    ASSERT_EQ(uint8_t(command(OcMailbox::kWriteVf, 0, (cores & ~0xFFu) | 62) >> 32), OcMailbox::kDone);
    EXPECT_EQ(regulatorDevice().registerValue(0x14), 200);

    // The same write run on a mailbox that is ready.
    EXPECT_EQ(uint8_t(command(OcMailbox::kWriteVf, 1, uint32_t(graphicsWrite)) >> 32), OcMailbox::kDone);
    EXPECT_EQ(regulator().voltageMillivolts(Rail::Graphics), 1050);
}

// The regulator follows the request in identifier mode (its identifier register taking the
// request's identifier) and in offset mode (vrm-offset.json: the identifier registers stay 0 and
// its own offset adds to the request); a rail its identifier register drives ignores the request.
TEST(CoreVoltageRequest, EachRegulatorModeFollowsTheRequestOrIgnoresIt)
{
    struct Case {
        const char *what;
        const char *file; // nullptr: the default board
        std::map<uint8_t, uint8_t> registers;
        int before, after;       // the core rail, mV
        uint8_t identifierAfter; // register 0x14
        uint8_t monitorAfter;    // window byte 0x00, from 141
    } cases[] = {
        {"identifier mode, following", nullptr, {}, 1200, 1150, 181, 135},
        {"identifier mode, identifier 111 drives the rail",
         nullptr,
         {{0x1D, 0x50}, {0x14, 111}},
         800,
         800,
         111,
         141},
        {"offset mode", "vrm-offset.json", {}, 1200, 1150, 0, 135},
        {"offset mode, the regulator's own offset -4 steps",
         "vrm-offset.json",
         {{0x07, 0xFC}},
         1180,
         1130,
         0,
         135},
        {"offset mode, its offset not in use",
         "vrm-offset.json",
         {{0x1E, 0x00}, {0x07, 0xFC}},
         1200,
         1150,
         0,
         135},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.file == nullptr)
            sim::boot(simtest::defaultProfile());
        else
            sim::boot(readProfile(c.file), c.file);
        for (const auto &[reg, value] : c.registers)
            regulatorDevice().setRegister(reg, value);
        ASSERT_EQ(regulator().voltageMillivolts(Rail::Core), c.before);
        ASSERT_EQ(writeOffset(0, kMinus50mV), OcMailbox::kDone);
        EXPECT_EQ(regulator().processorRequestMillivolts(Rail::Core), 1150);
        EXPECT_EQ(regulator().voltageMillivolts(Rail::Core), c.after);
        EXPECT_EQ(regulatorDevice().registerValue(0x14), c.identifierAfter);
        EXPECT_EQ(monitorRegister(), c.monitorAfter);
    }
}

// The offset is the processor's state, which the saved board keeps: booted again from the saved
// profile the request, the rail and the monitor are where the offset left them, and taking the
// offset back brings all three back to the board's own.
TEST(CoreVoltageRequest, AnOffsetInForceLastsIntoTheSavedBoard)
{
    sim::boot(simtest::defaultProfile());
    ASSERT_EQ(writeOffset(0, kMinus50mV), OcMailbox::kDone);
    sim::boot(sim::board().profile());
    EXPECT_EQ(regulator().processorRequestMillivolts(Rail::Core), 1150);
    EXPECT_EQ(regulator().voltageMillivolts(Rail::Core), 1150);
    EXPECT_EQ(monitorRegister(), 135);

    ASSERT_EQ(writeOffset(0, 0), OcMailbox::kDone);
    EXPECT_EQ(regulator().voltageMillivolts(Rail::Core), 1200);
    EXPECT_EQ(regulatorDevice().registerValue(0x14), 191);
    EXPECT_EQ(monitorMillivolts(), 1252u);
}

} // namespace
