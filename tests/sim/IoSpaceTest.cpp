/*
 * Checks how port reads and writes are routed, masked to their width, timed and logged. Some tests
 * go through a whole board's driver and look at its access log; others build a bare IoSpace on a
 * clock of their own and claim ranges for a recording device. An access to a port nobody claimed
 * is not an error: a read gives all ones, a write is lost, and the log marks it as unclaimed. The
 * last test follows the log itself, whose records carry the simulated time.
 */
#include "sim/core/IoSpace.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/core/Board.h"
#include "sim/core/BoardError.h"
#include "sim/devices/PostCodePort.h"

namespace {

// Keeps what reached the device, so a test can see the value after the I/O space has masked it.
// Reads are stored with value 0, as they carry none.
class RecordingDevice : public sim::PortDevice {
  public:
    struct Access {
        uint16_t port;
        unsigned width;
        uint32_t value;
        bool write;
    };

    uint32_t read(uint16_t port, unsigned width) override
    {
        accesses.push_back({port, width, 0, false});
        // The bytes all differ and the value is wider than a word, so a 2-byte read must be cut
        // down to 0x5678.
        return 0x12345678;
    }
    void write(uint16_t port, unsigned width, uint32_t value) override
    {
        accesses.push_back({port, width, value, true});
    }

    std::vector<Access> accesses;
};

TEST(IoSpace, UnclaimedPortsFloatHighAtEveryWidth)
{
    struct Case {
        unsigned width;
        uint32_t expected;
    } cases[] = {{1, 0xFF}, {2, 0xFFFF}, {4, 0xFFFFFFFF}};
    auto board = sim::Board::fromProfile(sim::Json::object());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        // The board is shared by the three widths, so without this the count of one record below
        // would fail from the second round on.
        board->accessLog().clear();
        std::optional<uint32_t> value = board->driver().readPort(0x1234, c.width);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, c.expected);
        ASSERT_EQ(board->accessLog().records().size(), 1u);
        const sim::AccessRecord &r = board->accessLog().records()[0];
        EXPECT_EQ(r.kind, sim::AccessKind::PortRead);
        EXPECT_TRUE(r.unclaimed);
        EXPECT_EQ(r.value, c.expected);
    }
}

TEST(IoSpace, UnclaimedWriteGoesNowhereAndIsLoggedAsUnclaimed)
{
    auto board = sim::Board::fromProfile(sim::Json::object());
    EXPECT_TRUE(board->driver().writePort(0x2E, 1, 0x87));
    auto writes = board->accessLog().ofKind(sim::AccessKind::PortWrite);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].unclaimed);
    // Still all ones and not 0x87, so the write was not remembered.
    EXPECT_EQ(*board->driver().readPort(0x2E, 1), 0xFFu);
}

TEST(IoSpace, ClaimedDeviceSeesPortWidthAndValueMaskedToWidth)
{
    sim::Clock clock;
    sim::IoSpace io(clock);
    RecordingDevice device;
    io.claim(0x295, 0x296, device, "hwm index/data");
    // One byte wide but nine bits of value: the device must be given 0xFF. The port is the last of
    // the claimed range, which is inclusive.
    io.write(0x296, 1, 0x1FF);
    sim::IoSpace::ReadResult r = io.read(0x295, 2);
    EXPECT_TRUE(r.claimed);
    EXPECT_EQ(r.value, 0x5678u);
    ASSERT_EQ(device.accesses.size(), 2u);
    EXPECT_EQ(device.accesses[0].port, 0x296);
    EXPECT_EQ(device.accesses[0].value, 0xFFu);
    EXPECT_EQ(device.accesses[1].width, 2u);
    EXPECT_FALSE(io.read(0x297, 1).claimed);
    // One bus cycle per access, claimed or not.
    EXPECT_EQ(clock.now(), 3 * sim::Clock::kPortAccessMicroseconds);
}

TEST(IoSpace, OverlappingClaimsAreRejected)
{
    // Tried against an existing claim of 0x70-0x71. Ranges that merely touch it pass, while
    // sharing one port at either end, matching it or enclosing it is refused.
    struct Case {
        uint16_t first, last;
        bool accepted;
    } cases[] = {
        {0x60, 0x6F, true},  {0x72, 0x73, true},  {0x6F, 0x70, false},
        {0x71, 0x72, false}, {0x70, 0x71, false}, {0x00, 0xFF, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.first << "-" << c.last);
        // A fresh space per case, since an accepted 0x60-0x6F would itself clash with the later
        // 0x6F-0x70.
        sim::Clock clock;
        sim::IoSpace io(clock);
        RecordingDevice cmos, other;
        io.claim(0x70, 0x71, cmos, "cmos");
        if (c.accepted)
            EXPECT_NO_THROW(io.claim(c.first, c.last, other, "other"));
        else
            EXPECT_THROW(io.claim(c.first, c.last, other, "other"), sim::BoardError);
    }
}

TEST(IoSpace, PostCodesAreKeptInOrder)
{
    auto board = sim::Board::fromProfile(sim::Json::object());
    // 0x10 comes twice to show that a repeated code is kept as a second entry.
    for (uint32_t code : {0x10u, 0xA5u, 0x10u})
        board->driver().writePort(sim::PostCodePort::kPort, 1, code);
    auto &post = board->component<sim::PostCodePort>(sim::PostCodePort::kComponentName);
    EXPECT_EQ(post.codes(), (std::vector<uint8_t>{0x10, 0xA5, 0x10}));
    EXPECT_EQ(*board->driver().readPort(sim::PostCodePort::kPort, 1), 0x10u);
}

TEST(AccessLog, FiltersAndClears)
{
    auto board = sim::Board::fromProfile(sim::Json::object());
    board->driver().writePort(0x80, 1, 1);
    board->clock().advance(100);
    board->driver().readPort(0x80, 1);
    board->driver().readMsr(0x10);
    const auto &all = board->accessLog().records();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].time, 0u);
    // The write is stamped 0 and takes 1 microsecond, then the clock moves by 100, so a record
    // holds the time at which its access began.
    EXPECT_EQ(all[1].time, 101u);
    auto reads = board->accessLog().filter(
        [](const sim::AccessRecord &r) { return r.kind == sim::AccessKind::PortRead; });
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].address, 0x80u);
    board->accessLog().clear();
    EXPECT_TRUE(board->accessLog().records().empty());
}

} // namespace
