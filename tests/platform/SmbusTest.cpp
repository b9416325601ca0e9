// Byte reads and writes of SMBus devices through the PCH's host controller on
// the simulated board: what goes over the wire, the statuses, the in-use
// semaphore and a busy controller.
#include <gtest/gtest.h>

#include "PlatformTestSupport.h"
#include "platform/smbus.h"
#include "sim/core/FaultRule.h"
#include "sim/devices/PciConfigSpace.h"
#include "sim/devices/SmbusHost.h"

namespace {

using namespace platformtest;
using sim::SmbusDevice;
using sim::SmbusHost;

SmbusHost &host()
{
    return board().component<SmbusHost>(SmbusHost::kComponentName);
}
const uint8_t kRegulator = 0x20;

// The byte writes to one controller register, in order.
std::vector<uint8_t> writesTo(uint16_t offset)
{
    std::vector<uint8_t> values;
    for (const sim::AccessRecord &r : board().accessLog().ofKind(sim::AccessKind::PortWrite))
        if (r.address == host().ioBase() + offset)
            values.push_back(static_cast<uint8_t>(r.value));
    return values;
}

size_t readsOf(uint16_t port)
{
    size_t n = 0;
    for (const sim::AccessRecord &r : board().accessLog().ofKind(sim::AccessKind::PortRead))
        n += r.address == port;
    return n;
}

TEST(Smbus, BaseComesFromTheControllersPciFunction)
{
    board().accessLog().clear();
    EXPECT_EQ(GetSmbusBase(), 0xEFA0);
    EXPECT_EQ(mapsAt(0xC0000000), 1u);
    EXPECT_TRUE(noMappingLeft());
}

TEST(Smbus, ReadByteSendsAddressAndCommandAndReturnsTheRegister)
{
    SmbusDevice *regulator = host().device(kRegulator);
    ASSERT_NE(regulator, nullptr);
    regulator->setRegister(0x30, 0x5A);
    board().accessLog().clear();

    EXPECT_EQ(SmbusReadByte(kRegulator, 0x30), 0x5Au);

    EXPECT_EQ(writesTo(SMBUS_TRANSMIT_ADDRESS), std::vector<uint8_t>{0x41});
    EXPECT_EQ(writesTo(SMBUS_HOST_COMMAND), std::vector<uint8_t>{0x30});
    EXPECT_EQ(writesTo(SMBUS_HOST_CONTROL), (std::vector<uint8_t>{0x08, 0x48}));
    EXPECT_TRUE(writesTo(SMBUS_HOST_DATA0).empty());
    // Cleared after the claim and after the transfer, then released.
    EXPECT_EQ(writesTo(SMBUS_HOST_STATUS), (std::vector<uint8_t>{0xBF, 0xBF, 0x40}));
    EXPECT_EQ(host().auxiliaryControl() & 1, 0);
    EXPECT_FALSE(host().inUse());
    EXPECT_TRUE(host().violations().empty()) << host().violations().front();
    ASSERT_EQ(host().transactions().size(), 1u);
    EXPECT_EQ(host().transactions()[0].transfer.direction, SmbusDevice::Direction::Read);
    EXPECT_GT(readsOf(SMBUS_DELAY_PORT), 0u);
    EXPECT_TRUE(noMappingLeft());
}

TEST(Smbus, WriteBytePutsTheValueInTheDevicesRegister)
{
    board().accessLog().clear();
    EXPECT_EQ(SmbusWriteByte(kRegulator, 0x31, 0xC3), SMBUS_OK);
    EXPECT_EQ(host().device(kRegulator)->registerValue(0x31), 0xC3);
    EXPECT_EQ(writesTo(SMBUS_TRANSMIT_ADDRESS), std::vector<uint8_t>{0x40});
    EXPECT_EQ(writesTo(SMBUS_HOST_DATA0), std::vector<uint8_t>{0xC3});
    // A write never reads host data 0.
    EXPECT_EQ(readsOf(host().ioBase() + SMBUS_HOST_DATA0), 0u);
    EXPECT_FALSE(host().inUse());
    EXPECT_TRUE(host().violations().empty()) << host().violations().front();
}

TEST(Smbus, FailedTransfersReportFailureAndReadNoData)
{
    struct Case {
        const char *what;
        uint8_t address;
        SmbusDevice::Failure failure;
    };
    const Case cases[] = {
        {"no device", 0x33, SmbusDevice::Failure::None},
        {"not acknowledged", kRegulator, SmbusDevice::Failure::Nak},
        {"bus collision", kRegulator, SmbusDevice::Failure::BusCollision},
        {"failed", kRegulator, SmbusDevice::Failure::Failed},
    };
    for (const Case &c : cases) {
        if (SmbusDevice *device = host().device(c.address))
            device->setFailure(c.failure);
        board().accessLog().clear();
        EXPECT_EQ(SmbusReadByte(c.address, 0x30), 0x80000000u) << c.what;
        EXPECT_EQ(readsOf(host().ioBase() + SMBUS_HOST_DATA0), 0u) << c.what;
        EXPECT_EQ(SmbusWriteByte(c.address, 0x30, 1), SMBUS_FAILED) << c.what;
        EXPECT_FALSE(host().inUse()) << c.what;
        if (SmbusDevice *device = host().device(c.address))
            device->setFailure(SmbusDevice::Failure::None);
    }
    EXPECT_TRUE(host().violations().empty()) << host().violations().front();
}

TEST(Smbus, ControllerHeldElsewhereIsWaitedFor)
{
    host().holdInUse(5);
    uint64_t start = now();
    host().device(kRegulator)->setRegister(0x30, 0x77);
    EXPECT_EQ(SmbusReadByte(kRegulator, 0x30), 0x77u);
    EXPECT_GE(now() - start, 5000u);
    EXPECT_LT(now() - start, 20000u);
    EXPECT_TRUE(host().violations().empty()) << host().violations().front();
}

// A thousand waits of DelayMs(1), each lasting until the tick count has moved
// on by more than one: between one and two seconds.
TEST(Smbus, ControllerHeldForEverIsTakenOverAfterItsWaits)
{
    host().holdInUse(SmbusHost::kForever);
    uint64_t start = now();
    host().device(kRegulator)->setRegister(0x30, 0x12);
    EXPECT_EQ(SmbusReadByte(kRegulator, 0x30), 0x12u);
    EXPECT_GE(now() - start, 1000000u);
    EXPECT_LT(now() - start, 2100000u);
    EXPECT_FALSE(host().inUse()); // released at the end of the transfer
}

TEST(Smbus, UnreadableBaseMakesNoTransferAndIsLookedUpAgain)
{
    board().faults().add(sim::FaultRule::firstCalls(sim::FaultOperation::Map, 2).on(0xC0000000));
    board().accessLog().clear();
    EXPECT_EQ(SmbusReadByte(kRegulator, 0x30), 0x80000000u);
    EXPECT_EQ(SmbusWriteByte(kRegulator, 0x30, 1), SMBUS_FAILED);
    EXPECT_TRUE(board().accessLog().ofKind(sim::AccessKind::PortWrite).empty());
    // The mapping works again: the base is found and kept.
    EXPECT_EQ(SmbusWriteByte(kRegulator, 0x30, 9), SMBUS_OK);
    EXPECT_EQ(host().device(kRegulator)->registerValue(0x30), 9);
    board().accessLog().clear();
    EXPECT_EQ(SmbusReadByte(kRegulator, 0x30), 9u);
    EXPECT_EQ(mapsAt(0xC0000000), 0u);
}

// Firmware that hides the controller's PCI function: its base register
// reads all ones, which is no base, so no byte goes to the ports at 0xFFF0
// and the transfers fail at once.
TEST(Smbus, HiddenControllerFunctionGivesNoBaseAndNoTraffic)
{
    sim::Json profile = board().profile();
    profile["pci"]["smbus"]["present"] = false;
    sim::boot(profile);
    board().accessLog().clear();
    const uint64_t start = now();
    EXPECT_EQ(GetSmbusBase(), 0u);
    EXPECT_EQ(SmbusReadByte(kRegulator, 0x30), 0x80000000u);
    EXPECT_EQ(SmbusWriteByte(kRegulator, 0x30, 1), SMBUS_FAILED);
    EXPECT_TRUE(board().accessLog().ofKind(sim::AccessKind::PortWrite).empty());
    EXPECT_TRUE(board().accessLog().ofKind(sim::AccessKind::PortRead).empty());
    EXPECT_LT(now() - start, 1000u); // µs: no claim waited out on a port that reads all ones
}

} // namespace
