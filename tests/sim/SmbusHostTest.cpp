// The PCH's SMBus host controller and the devices on its bus, driven through the ZLIO port functions
// in the order the plug-in's platform library uses them: claim the in-use flag (waiting up to
// 1000 ms), clear the status, set command and address (and data for a write), start a byte-data
// transfer, poll with reads of the delay port, take host data 0, finish and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "SimTestSupport.h"
#include "sim/core/DefaultProfile.h"
#include "sim/core/ProfileError.h"
#include "sim/devices/SmbusDevice.h"
#include "sim/devices/SmbusHost.h"
#include "sim/standins/BoardInstance.h"
#include "zl/zlio.h"

namespace {

using sim::Json;
using sim::SmbusDevice;
using sim::SmbusHost;

// The base the controller gets when the profile names none. The registers below are offsets into
// its 32 ports; the delay port is separate.
constexpr uint16_t kBase = 0xEFA0;
constexpr uint16_t kStatus = kBase + 0x00;
constexpr uint16_t kControl = kBase + 0x02;
constexpr uint16_t kCommand = kBase + 0x03;
constexpr uint16_t kSlaveAddress = kBase + 0x04;
constexpr uint16_t kData0 = kBase + 0x05;
constexpr uint16_t kAuxControl = kBase + 0x0D;
constexpr uint16_t kDelayPort = 0xED;

// Host status bits.
constexpr uint8_t kBusy = 0x01;
constexpr uint8_t kComplete = 0x02;
constexpr uint8_t kDeviceError = 0x04;
constexpr uint8_t kCollision = 0x08;
constexpr uint8_t kFailed = 0x10;
// Unlike the other bits this one is set by reading: a status read that finds it clear claims the
// controller for the reader. Writing it back as one releases it.
constexpr uint8_t kInUse = 0x40;
// The ways a transfer can fail. Together with kComplete this makes 0x1E, the mask that tells
// whether a transfer has ended.
constexpr uint8_t kErrors = kDeviceError | kCollision | kFailed;

// The control register takes the protocol and the start bit in one byte. kStart has the same value
// as kInUse but belongs to another register.
constexpr uint8_t kByteData = 0x08;
constexpr uint8_t kStart = 0x40;

// Reads through the library and checks the call itself. The preset value makes the second check
// meaningful, since its upper bytes would remain if the read did not clear them. On the status
// port this read has a side effect: it claims a free controller.
uint8_t inByte(uint16_t port)
{
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(GetPortVal(port, &value, 1), 1u) << "port 0x" << std::hex << port;
    EXPECT_EQ(value >> 8, 0u) << "a byte read fills only the low byte";
    return uint8_t(value);
}

void outByte(uint16_t port, uint8_t value)
{
    EXPECT_EQ(SetPortVal(port, value, 1), 1u) << "port 0x" << std::hex << port;
}

// What a caller can see of one transfer. The data field holds the caller's own byte unless a read
// succeeds.
struct Outcome {
    uint8_t status;      // host status at the end of the completion poll
    uint8_t data;        // the byte read (or the byte written)
    unsigned claimWaits; // 1 ms waits for the in-use flag
};

// The address register holds the 7-bit address shifted left, with bit 0 set for a read: 0x20
// becomes 0x41.
uint8_t readAddress(uint8_t address)
{
    return uint8_t(address << 1 | 1);
}
// Bit 0 stays clear for a write: 0x20 becomes 0x40.
uint8_t writeAddress(uint8_t address)
{
    return uint8_t(address << 1);
}

// Completion alone is not enough, because the controller keeps old status bits and an error can
// stand beside kComplete.
bool succeeded(uint8_t status)
{
    return (status & kComplete) != 0 && (status & kErrors) == 0;
}

// One byte-data transfer as the plug-in makes it.
Outcome transfer(uint8_t addressByte, uint8_t command, uint8_t data = 0)
{
    // Data starts as the argument, so a failed read returns that value, which is 0 by default.
    Outcome r{0, data, 0};
    // The read that finds the flag clear is also the one that claims it. After 1000 waits the loop
    // gives up and the transfer goes ahead anyway, which takes the controller over from its
    // holder.
    while ((inByte(kStatus) & kInUse) != 0 && r.claimWaits < 1000) {
        sim::board().clock().sleep(1);
        r.claimWaits++;
    }
    inByte(kStatus);
    // 0xBF is every bit except in use, so old results are cleared while the claim is kept. Without
    // this the poll below could stop at once on the previous transfer's bits.
    outByte(kStatus, 0xBF);
    outByte(kCommand, command);
    outByte(kSlaveAddress, addressByte);
    const bool read = (addressByte & 1) != 0;
    // Host data 0 is left alone for reads, so tests can place a marker there and see whether a
    // read changed it.
    if (!read)
        outByte(kData0, data);
    outByte(kControl, kByteData);
    outByte(kControl, kByteData | kStart);
    // Each read of the delay port moves the simulated clock on, so the transfer can progress. The
    // limit ends the loop if no final status appears.
    for (unsigned poll = 0; poll < 24576; poll++) {
        inByte(kDelayPort);
        r.status = inByte(kStatus);
        // Covers completion and the three errors, plus 0x80. Busy and in use are left out, as they
        // are set while the transfer still runs.
        if ((r.status & 0x9E) != 0)
            break;
    }
    if (succeeded(r.status) && read)
        r.data = inByte(kData0);
    // The status has not been cleared since the first poll, so after a finished transfer this loop
    // leaves at its first read. It waits only if that poll ran out.
    for (unsigned poll = 0; poll < 16383; poll++) {
        if ((inByte(kStatus) & 0x1E) != 0)
            break;
    }
    // Clears the result but keeps the claim until the auxiliary control register has been dealt
    // with.
    outByte(kStatus, 0xBF);
    outByte(kAuxControl, uint8_t(inByte(kAuxControl) & ~1));
    // Releases the controller, so it has to be the last access: a status read after it would claim
    // the flag again.
    outByte(kStatus, kInUse);
    return r;
}

// The small profile with the given JSON text as its SMBus section.
Json smbusProfile(const char *smbus)
{
    Json profile = simtest::smallProfile();
    profile["smbus"] = Json::parse(smbus);
    return profile;
}

SmbusHost &host()
{
    return sim::board().component<SmbusHost>(SmbusHost::kComponentName);
}

// Throws instead of returning null, so a wrong address fails the test with a message. Tests that
// expect an empty address ask host().device() directly.
SmbusDevice &device(uint8_t address)
{
    SmbusDevice *d = host().device(address);
    if (d == nullptr)
        throw std::runtime_error("no SMBus device at the address");
    return *d;
}

// The values written to one port, in order.
std::vector<uint64_t> writesTo(uint16_t port)
{
    // Taken from the board's access log, so it shows what reached the port whatever the controller
    // made of it.
    std::vector<uint64_t> values;
    for (const sim::AccessRecord &r : sim::board().accessLog().ofKind(sim::AccessKind::PortWrite)) {
        if (r.address == port)
            values.push_back(r.value);
    }
    return values;
}

// A device's transfer log without the times, which follow from the bus timing, not the protocol.
std::vector<std::string> transfersOf(uint8_t address)
{
    std::vector<std::string> out;
    for (const SmbusDevice::Transfer &t : device(address).transfers())
        out.push_back(fmt::format("{} 0x{:02X} command 0x{:02X} data 0x{:02X}",
                                  t.direction == SmbusDevice::Direction::Read ? "read" : "write", t.address,
                                  t.command, t.data));
    return out;
}

// Two devices with different registers, so a test can also show that the device not addressed saw
// nothing.
class SmbusHostTest : public testing::Test {
  protected:
    void SetUp() override
    {
        sim::boot(smbusProfile(R"({"devices": [
            {"address": "0x20", "name": "vrm", "registers": {"0x30": "0x12", "0x1D": "0x40"}},
            {"address": "0x48", "name": "pmic", "registers": {"0x29": "0x10"}}
        ]})"));
    }
};

TEST_F(SmbusHostTest, ReadByteDataPutsTheRegisterOnTheWireAndInHostData0)
{
    Outcome r = transfer(readAddress(0x20), 0x30);
    // This status was taken before the release, so in use is still set beside completion.
    EXPECT_EQ(r.status, kInUse | kComplete);
    EXPECT_EQ(r.data, 0x12);

    EXPECT_EQ(writesTo(kSlaveAddress), std::vector<uint64_t>{0x41});
    EXPECT_EQ(writesTo(kCommand), std::vector<uint64_t>{0x30});
    EXPECT_EQ(transfersOf(0x20), std::vector<std::string>{"read 0x20 command 0x30 data 0x12"});
    EXPECT_TRUE(device(0x48).transfers().empty());

    // host().status() looks at the register without claiming the flag, which inByte(kStatus) would
    // do.
    EXPECT_EQ(host().status(), 0) << "released, every bit cleared";
    EXPECT_TRUE(host().violations().empty()) << host().violations().front();
}

TEST_F(SmbusHostTest, WriteByteDataStoresTheByteInTheRegisterFile)
{
    Outcome r = transfer(writeAddress(0x20), 0x1D, 0x5A);
    EXPECT_EQ(r.status, kInUse | kComplete);

    // Register 0x1D held 0x40 at boot, so 0x5A can only come from this write.
    EXPECT_EQ(device(0x20).registerValue(0x1D), 0x5A);
    EXPECT_EQ(device(0x20).registerValue(0x30), 0x12) << "no other register changes";
    EXPECT_EQ(transfersOf(0x20), std::vector<std::string>{"write 0x20 command 0x1D data 0x5A"});
    EXPECT_EQ(writesTo(kSlaveAddress), std::vector<uint64_t>{0x40});

    // The byte written comes back by a read.
    EXPECT_EQ(transfer(readAddress(0x20), 0x1D).data, 0x5A);
    EXPECT_TRUE(host().violations().empty());
}

TEST_F(SmbusHostTest, NoDeviceAtTheAddressGivesDeviceErrorAndLeavesHostData0)
{
    // Address bytes 0x99, 0x98 and 0x01: a read and a write where no device is configured, and a
    // read at address 0.
    for (uint8_t addressByte : {readAddress(0x4C), writeAddress(0x4C), readAddress(0x00)}) {
        SCOPED_TRACE(int(addressByte));
        outByte(kData0, 0x77); // what a stale read would return
        // Passes the marker as data too, because a write does put its argument into host data 0.
        // The check below then holds for both directions.
        Outcome r = transfer(addressByte, 0x29, 0x77);
        EXPECT_EQ(r.status & (kComplete | kErrors), kDeviceError);
        EXPECT_EQ(host().hostData0(), 0x77);
        ASSERT_FALSE(host().transactions().empty());
        // The shift drops the direction bit and gives back the 7-bit address.
        EXPECT_EQ(host().transactions().back().transfer.address, addressByte >> 1);
        EXPECT_EQ(host().transactions().back().outcome, kDeviceError);
    }
    EXPECT_TRUE(device(0x20).transfers().empty());
    EXPECT_TRUE(device(0x48).transfers().empty());
    EXPECT_FALSE(host().inUse());
}

TEST(SmbusDeviceFailure, EachFailureModeSetsItsStatusBitAndReachesNoRegister)
{
    // Each failure name in the profile is paired with the one status bit it must set.
    struct Case {
        const char *fail;
        uint8_t bit;
    } cases[] = {{"nak", kDeviceError}, {"busCollision", kCollision}, {"failed", kFailed}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fail);
        Json profile = simtest::smallProfile();
        profile["smbus"]["devices"] = Json::array();
        profile["smbus"]["devices"].push_back(
            {{"address", "0x20"}, {"fail", c.fail}, {"registers", {{"0x07", "0x11"}}}});
        sim::boot(profile);

        outByte(kData0, 0x33);
        Outcome read = transfer(readAddress(0x20), 0x07);
        // The mask leaves out in use, which is set here because the transfer still holds its
        // claim.
        EXPECT_EQ(read.status & (kComplete | kErrors), c.bit);
        EXPECT_EQ(host().hostData0(), 0x33) << "a failed read leaves host data 0";

        Outcome write = transfer(writeAddress(0x20), 0x07, 0x99);
        EXPECT_EQ(write.status & (kComplete | kErrors), c.bit);
        EXPECT_EQ(device(0x20).registerValue(0x07), 0x11);
        // A failed transfer does not appear in the device's own log, neither the read nor the
        // write.
        EXPECT_TRUE(device(0x20).transfers().empty());

        // The same device answers again once the fault is gone.
        device(0x20).setFailure(SmbusDevice::Failure::None);
        // The register still has its first value, so the failed write of 0x99 left nothing behind
        // that would show up later.
        EXPECT_EQ(transfer(readAddress(0x20), 0x07).data, 0x11);
    }
}

TEST_F(SmbusHostTest, AStatusReadThatFindsInUseClearClaimsItUntilWrittenOne)
{
    EXPECT_EQ(inByte(kStatus), 0) << "the first reader sees the flag clear";
    EXPECT_TRUE(host().inUse());
    EXPECT_EQ(inByte(kStatus), kInUse) << "every later reader sees it set";
    outByte(kStatus, 0xBF); // clears every bit but in use
    EXPECT_EQ(inByte(kStatus), kInUse);
    outByte(kStatus, kInUse);
    EXPECT_FALSE(host().inUse());
    EXPECT_EQ(inByte(kStatus), 0) << "released: the next reader claims it";
    EXPECT_EQ(inByte(kStatus), kInUse);

    // A double-word read at the base reads host status too, and claims the flag as well.
    outByte(kStatus, kInUse);
    uint32_t wide = 0;
    // Four bytes from the base include host status as the lowest one. The flag was released just
    // before, so that byte reads 0 and the read claims it.
    ASSERT_EQ(GetPortVal(kStatus, &wide, 4), 1u);
    EXPECT_EQ(wide & 0xFF, 0u);
    EXPECT_TRUE(host().inUse());
}

TEST_F(SmbusHostTest, StatusBitsAreWriteOneToClearButHostBusyIsNot)
{
    // Sets only address and control. The command register keeps 0x30 from the write below, so
    // every start here uses the same command.
    auto startRead = [](uint8_t address) {
        outByte(kSlaveAddress, readAddress(address));
        outByte(kControl, kByteData | kStart);
    };
    // Claims the flag, which is why in use appears in the first status check.
    inByte(kStatus);
    outByte(kCommand, 0x30);
    startRead(0x20);
    EXPECT_EQ(host().status(), kInUse | kBusy);
    // Writes ones to every bit. In use is released along with the rest, and busy alone remains
    // until the transfer ends.
    outByte(kStatus, 0xFF);
    EXPECT_EQ(host().status(), kBusy) << "host busy is read-only";
    // Moves the clock without any port access, far enough for the transfer to finish.
    sim::board().clock().advance(100);
    EXPECT_EQ(host().status(), kComplete);

    // The controller clears nothing at a start: the previous transfer's bits stay beside the new.
    auto completeAndDeviceError = [&] {
        outByte(kStatus, 0xBF);
        startRead(0x20);
        sim::board().clock().advance(100);
        // No device answers at 0x4C, so this transfer adds the device error while completion from
        // the first one is still set.
        startRead(0x4C);
        sim::board().clock().advance(100);
        ASSERT_EQ(host().status(), kComplete | kDeviceError);
    };
    // Only the bits written as one may go. The second case writes ones to bits that are not set,
    // and so changes nothing.
    struct Case {
        uint8_t written;
        uint8_t after;
    } cases[] = {
        {0x00, kComplete | kDeviceError},
        {kFailed | kCollision | kInUse, kComplete | kDeviceError},
        {kComplete, kDeviceError},
        {kDeviceError, kComplete},
        {0xBF, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.written));
        // Sets both bits up again for each case, since the previous write may have cleared them.
        completeAndDeviceError();
        outByte(kStatus, c.written);
        EXPECT_EQ(host().status(), c.after);
    }
}

TEST_F(SmbusHostTest, ATransferTakesBusTimeAndWorksFromTheRegistersAsTheyWereAtStart)
{
    inByte(kStatus);
    outByte(kStatus, 0xBF);
    outByte(kCommand, 0x1D);
    outByte(kSlaveAddress, writeAddress(0x20));
    outByte(kData0, 0x5A);
    outByte(kControl, kByteData | kStart);

    // Straight after the start the transfer is still on the bus.
    EXPECT_EQ(inByte(kStatus), kInUse | kBusy);
    // The register still holds its boot value: the byte reaches the device at the end of the
    // transfer, not at the start.
    EXPECT_EQ(device(0x20).registerValue(0x1D), 0x40);
    // Changing the registers now does not change the transfer, and a second start is ignored.
    outByte(kCommand, 0x30);
    // If the transfer used the registers at its end instead of its start, register 0x30 would
    // become 0x66. The checks after the loop rule that out.
    outByte(kData0, 0x66);
    outByte(kControl, kByteData | kStart);
    // The second start is recorded as a violation but does not queue or restart anything.
    ASSERT_EQ(host().violations().size(), 1u);
    EXPECT_NE(host().violations()[0].find("while a transfer runs"), std::string::npos);

    uint64_t started = sim::board().clock().now();
    uint8_t status = 0;
    // There is no sleep here, so the loop relies on the status reads themselves to move the
    // simulated clock. The assertion turns a transfer that does not end into a failure.
    while (((status = inByte(kStatus)) & kBusy) != 0)
        ASSERT_LT(sim::board().clock().now() - started, 1000u) << "the transfer never ends";
    EXPECT_EQ(status, kInUse | kComplete);
    EXPECT_EQ(device(0x20).registerValue(0x1D), 0x5A);
    EXPECT_EQ(device(0x20).registerValue(0x30), 0x12);
    // The ignored start left no transaction of its own.
    EXPECT_EQ(host().transactions().size(), 1u);

    // A read's byte reaches host data 0 only when the transfer ends.
    outByte(kStatus, 0xBF);
    // Removes the 0x66 written earlier, so the two reads below can tell an untouched register from
    // the arrived byte.
    outByte(kData0, 0x00);
    outByte(kCommand, 0x30);
    outByte(kSlaveAddress, readAddress(0x20));
    outByte(kControl, kByteData | kStart);
    EXPECT_EQ(inByte(kData0), 0x00);
    sim::board().clock().advance(100);
    EXPECT_EQ(inByte(kData0), 0x12);
}

TEST_F(SmbusHostTest, StartsOutsideTheProtocolAreRecorded)
{
    // No status read first: the controller runs the transfer, and the start is noted.
    outByte(kCommand, 0x30);
    outByte(kSlaveAddress, readAddress(0x20));
    outByte(kControl, kByteData | kStart);
    sim::board().clock().advance(100);
    EXPECT_EQ(host().status(), kComplete);
    // Only the start is recorded as a violation. The transfer itself still completes.
    ASSERT_EQ(host().violations().size(), 1u);
    EXPECT_NE(host().violations()[0].find("without the in-use flag"), std::string::npos);
    // Empties the list so that the next count covers the second start alone.
    host().clearViolations();

    // A protocol other than byte data (here word data, 0x0C) is not carried: the transfer fails.
    outByte(kStatus, 0xFF);
    // Claims the flag this time, so the protocol is the only thing wrong with the next start.
    inByte(kStatus);
    outByte(kControl, 0x0C | kStart);
    sim::board().clock().advance(100);
    EXPECT_EQ(host().status(), kInUse | kFailed);
    ASSERT_EQ(host().violations().size(), 1u);
    EXPECT_NE(host().violations()[0].find("protocol 0x0C"), std::string::npos);
    // The word-data start did not reach the device, although its address was still in the
    // register.
    EXPECT_EQ(device(0x20).transfers().size(), 1u) << "only the first, byte-data read";
}

TEST(SmbusBusyController, StaysInUseUntilTheOtherAgentsHoldEnds)
{
    // A hold of 3 ms is found over after three waits. One without end uses up all 1000, and 0
    // means there is no hold at all.
    struct Case {
        const char *busy;
        unsigned waits; // 1 ms waits before the flag is found clear, or 1000 (then taken over)
    } cases[] = {{R"({"busyMs": 3})", 3}, {R"({"busyMs": "forever"})", 1000}, {R"({"busyMs": 0})", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.busy);
        Json profile = smbusProfile(c.busy);
        profile["smbus"]["devices"] = Json::parse(R"([{"address": "0x20", "registers": {"0x30": "0x12"}}])");
        sim::boot(profile);
        // The hold is in place from boot, before any port access.
        EXPECT_EQ(host().heldByOtherAgent(), c.waits != 0);
        if (c.waits != 0) {
            outByte(kStatus, 0xBF); // clearing the status does not release the flag
            // These accesses take far less than a millisecond, so even the 3 ms hold is still on.
            EXPECT_EQ(inByte(kStatus), kInUse);
        }

        Outcome r = transfer(readAddress(0x20), 0x30);
        EXPECT_EQ(r.claimWaits, c.waits);
        EXPECT_EQ(r.status, kInUse | kComplete) << "the transfer is made, after a take-over too";
        EXPECT_EQ(r.data, 0x12);
        // The release at the end of transfer() ends the other agent's hold too, even one without a
        // time limit.
        EXPECT_FALSE(host().inUse());
        EXPECT_FALSE(host().heldByOtherAgent());

        // Whatever the other agent did, the next caller finds the controller free.
        EXPECT_EQ(transfer(readAddress(0x20), 0x30).claimWaits, 0u);
    }
}

TEST(SmbusBusyController, AHoldTakenAtRunTimeEndsOnTime)
{
    sim::boot(smbusProfile(R"({"devices": [{"address": "0x20"}]})"));
    // Starts the hold on a running board, so its 2 ms count from here and not from boot.
    host().holdInUse(SmbusHost::Hold(2));
    EXPECT_EQ(inByte(kStatus), kInUse);
    // After 1 ms the hold still has time left. The second sleep reaches its end.
    sim::board().clock().sleep(1);
    EXPECT_EQ(inByte(kStatus), kInUse);
    sim::board().clock().sleep(1);
    EXPECT_EQ(inByte(kStatus), 0) << "the hold ended at 2 ms; this read claims the flag";
    EXPECT_EQ(inByte(kStatus), kInUse);
}

TEST(SmbusProfile, BadValuesNameTheKey)
{
    // Some limits used here: 0x80 is the first value past a 7-bit address, and the number 32 is
    // the same address as the string "0x20". I/O base 0xEFA8 is 8 past a multiple of 32. Base 0x80
    // is aligned, but its 32 ports would include the POST code port.
    struct Case {
        const char *patch; // merged into the small profile
        const char *message;
    } cases[] = {
        {R"({"smbus": {"devices": [{"address": "0x20", "fail": "sometimes"}]}})",
         R"(key smbus.devices[0].fail: got "sometimes" but expected "nak", "busCollision" or "failed")"},
        {R"({"smbus": {"devices": [{"address": "0x80"}]}})", "key smbus.devices[0].address: got \"0x80\""},
        {R"({"smbus": {"devices": [{"name": "no address"}]}})", "key smbus.devices[0].address: got nothing"},
        {R"({"smbus": {"devices": [{"address": "0x20"}, {"address": 32}]}})",
         "key smbus.devices[1].address: got 0x20 but expected an address no other SMBus device answers at"},
        {R"({"smbus": {"devices": [{"address": "0x20", "registers": {"0x100": 1}}]}})",
         "key smbus.devices[0].registers.0x100"},
        {R"({"smbus": {"devices": [{"address": "0x20", "registers": {"0x10": "0x100"}}]}})",
         "key smbus.devices[0].registers.0x10: got \"0x100\""},
        {R"({"smbus": {"busyMs": "soon"}})",
         R"(key smbus.busyMs: got "soon" but expected a number of milliseconds or "forever")"},
        {R"({"smbus": {"busyMs": -1}})", "key smbus.busyMs: got -1"},
        {R"({"smbus": {"transferMicroseconds": "fast"}})", "key smbus.transferMicroseconds"},
        {R"({"pci": {"smbus": {"ioBase": "0xEFA8"}}})",
         "key pci.smbus.ioBase: got 0xEFA8 but expected an I/O base aligned to the controller's 32 ports"},
        {R"({"pci": {"smbus": {"ioBase": "0x80"}}})", "overlap ports 0x80-0x80 of post-codes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.patch);
        Json profile = simtest::smallProfile();
        profile.merge_patch(Json::parse(c.patch));
        // Stays as it is if the profile is accepted, so the failure message then says so.
        std::string message = "accepted";
        try {
            sim::Board::fromProfile(profile, "boards/test.json");
        } catch (const sim::ProfileError &e) {
            message = e.what();
        }
        // Searches for a part of the text, so the message may have more before or after it.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(SmbusProfile, TheControllerSitsAtTheBaseThePciFunctionPublishes)
{
    // An empty PCI section gives the default base, and the second case moves the controller.
    struct Case {
        const char *pci;
        uint16_t base;
    } cases[] = {{"{}", 0xEFA0}, {R"({"smbus": {"ioBase": "0x3000"}})", 0x3000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pci);
        Json profile = smbusProfile(R"({"devices": [{"address": "0x20", "registers": {"0x30": "0x12"}}]})");
        profile["pci"] = Json::parse(c.pci);
        sim::boot(profile);
        EXPECT_EQ(host().ioBase(), c.base);
        // Without this flag the test would pass when the controller claims no ports, because the
        // checks inside the loop would not run.
        bool found = false;
        for (const sim::IoSpace::Claim &claim : sim::board().io().claims()) {
            if (claim.owner == SmbusHost::kComponentName) {
                found = true;
                EXPECT_EQ(claim.first, c.base);
                // The range is inclusive: 32 ports from 0x3000 end at 0x301F.
                EXPECT_EQ(claim.last, c.base + 31);
            }
        }
        EXPECT_TRUE(found);

        uint32_t value = 0;
        GetPortVal(uint16_t(c.base + 5), &value, 1);
        // Offset 5 is host data 0. It is worked out from the case's base because kData0 is fixed
        // to the default one.
        SetPortVal(uint16_t(c.base + 5), 0xA5, 1);
        EXPECT_EQ(host().hostData0(), 0xA5);
    }
}

TEST(SmbusDefaultBoard, CarriesTheRegulatorsAndTwoPmicsWithPlausibleContents)
{
    sim::boot(Json::parse(std::string(sim::defaultProfileText())), "default profile");
    const uint8_t onTheBus[] = {0x10, 0x20, 0x49, 0x4B};
    for (uint8_t address : onTheBus)
        EXPECT_NE(host().device(address), nullptr) << "address 0x" << std::hex << int(address);

    // Two modules, at positions 1 and 3. The memory items count a module as present when its PMIC's
    // register 0x29 reads non-zero; an empty position does not answer.
    const struct {
        uint8_t address;
        bool module;
    } positions[] = {{0x48, false}, {0x49, true}, {0x4A, false}, {0x4B, true}, {0x4C, false}};
    for (const auto &p : positions) {
        SCOPED_TRACE(int(p.address));
        Outcome r = transfer(readAddress(p.address), 0x29);
        // An empty position ends in a device error. Its data then stays at the default 0, so the
        // next check holds for it as well.
        EXPECT_EQ(succeeded(r.status), p.module);
        EXPECT_EQ(r.data != 0, p.module);
    }

    // The CPU load-line registers hold one of the regulator's load-line codes, the same in both.
    const std::vector<uint8_t> codes{0xEE, 0xCC, 0x99, 0x88, 0x66, 0x44, 0x22, 0x00};
    uint8_t first = transfer(readAddress(0x20), 0x0D).data;
    // Both registers are compared with one reading, so the test does not depend on which code the
    // profile holds.
    EXPECT_EQ(transfer(readAddress(0x20), 0x0E).data, first);
    EXPECT_NE(std::find(codes.begin(), codes.end(), first), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), transfer(readAddress(0x20), 0x2E).data), codes.end());
    EXPECT_TRUE(host().violations().empty());

    // The delay port: one bus cycle, the floating bus, and a port the board knows.
    sim::board().accessLog().clear();
    uint64_t before = sim::board().clock().now();
    EXPECT_EQ(inByte(kDelayPort), 0xFF);
    EXPECT_EQ(sim::board().clock().now() - before, 1u);
    // Makes sure there is exactly one record before the next line indexes it.
    ASSERT_EQ(sim::board().accessLog().records().size(), 1u);
    EXPECT_FALSE(sim::board().accessLog().records()[0].unclaimed);
}

TEST(SmbusPersistence, RegistersGoBackIntoTheProfileAndComeBackFromIt)
{
    sim::boot(smbusProfile(R"({"devices": [
        {"address": "0x10", "name": "rails", "registers": {"0x03": "0x83"}},
        {"address": "0x48", "fail": "nak"}
    ]})"));
    // Adds a register the profile did not list, then sets a listed one to zero.
    transfer(writeAddress(0x10), 0x01, 0x04);
    transfer(writeAddress(0x10), 0x03, 0x00);

    Json saved = sim::board().profile();
    const Json &entry = saved["smbus"]["devices"][0];
    // Register 0x03 is now zero and is left out of the saved profile, while the new register 0x01
    // is in it.
    EXPECT_EQ(entry["registers"], Json::parse(R"({"0x01": "0x04"})"));
    EXPECT_EQ(entry["name"], "rails");
    EXPECT_EQ(saved["smbus"]["devices"][1]["fail"], "nak");

    sim::boot(saved);
    EXPECT_EQ(device(0x10).registerValue(0x01), 0x04);
    // Not listed in the saved profile, so it reads as zero. That is why leaving it out loses
    // nothing.
    EXPECT_EQ(device(0x10).registerValue(0x03), 0x00);
    EXPECT_EQ(device(0x48).failure(), SmbusDevice::Failure::Nak);
}

} // namespace
