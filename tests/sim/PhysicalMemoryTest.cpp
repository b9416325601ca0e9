/*
 * Checks simulated physical memory from two sides: the driver interface, which maps, unmaps,
 * allocates and frees, and the memory object, which reads and writes by physical address. Tests
 * act on one side and look on the other, which shows that both reach the same storage. Refusals
 * come back as empty results or false, and the board's access log is checked for the record they
 * leave, with its ok flag and note. The last test does without a board and puts a device region
 * into a bare memory.
 */
#include "sim/core/PhysicalMemory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "SimTestSupport.h"
#include "sim/core/Board.h"

namespace {

// The two references are taken from board, so board must stay declared above them: members are
// initialised in declaration order. gtest builds the fixture anew for each test, so handles,
// allocations and log records do not carry over.
class PhysicalMemoryTest : public testing::Test {
  protected:
    std::unique_ptr<sim::Board> board = sim::Board::fromProfile(simtest::smallProfile());
    sim::DriverAccess &driver = board->driver();
    sim::PhysicalMemory &memory = board->memory();
};

TEST_F(PhysicalMemoryTest, RamReadsZeroUntilWritten)
{
    EXPECT_EQ(memory.read<uint32_t>(0xE0000), 0u);
    // The last double word of the reserved block, which ends at 0x7FE00000.
    EXPECT_EQ(memory.read<uint32_t>(0x7FDFFFFC), 0u);
}

TEST_F(PhysicalMemoryTest, MappingPointsIntoTheRegionItself)
{
    auto m = driver.map(0x7FD00010, 0x20);
    ASSERT_TRUE(m.has_value());
    // A store through the mapping is in the region at once, and a model's store is seen through it.
    std::memcpy(m->linear, "RAMB", 4);
    // The bytes 52 41 4D 42 read back little-endian, so 'R' is the lowest byte and 'B' the
    // highest.
    EXPECT_EQ(memory.read<uint32_t>(0x7FD00010), 0x424D4152u);
    memory.write<uint32_t>(0x7FD00014, 0xCAFEF00D);
    uint32_t seen;
    // Offset 4, because the mapping starts at 0x7FD00010 and the store went to 0x7FD00014.
    std::memcpy(&seen, static_cast<uint8_t *>(m->linear) + 4, 4);
    EXPECT_EQ(seen, 0xCAFEF00Du);
    // A second mapping of the same bytes is the same storage.
    auto again = driver.map(0x7FD00000, 0x1000);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(static_cast<uint8_t *>(again->linear) + 0x10, m->linear);
    EXPECT_TRUE(driver.unmap(m->handle, m->linear));
    EXPECT_TRUE(driver.unmap(again->handle, again->linear));
}

TEST_F(PhysicalMemoryTest, UnbackedRangeReadsAllOnesAndDropsWrites)
{
    auto m = driver.map(0xFED00000, 16);
    ASSERT_TRUE(m.has_value());
    auto *bytes = static_cast<uint8_t *>(m->linear);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(bytes[i], 0xFF);
    // The store must be harmless at this point; that it is dropped shows only in the new mapping
    // below.
    bytes[0] = 0;
    driver.unmap(m->handle, m->linear);
    auto again = driver.map(0xFED00000, 16);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(static_cast<uint8_t *>(again->linear)[0], 0xFF);
    auto maps = board->accessLog().ofKind(sim::AccessKind::Map);
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_TRUE(maps[0].ok);
    // Mapping an address that no region claims succeeds, so ok alone does not tell it from RAM;
    // the unclaimed flag does.
    EXPECT_TRUE(maps[0].unclaimed);
    // A direct read gives no value here, where the mapping shows 0xFF bytes.
    EXPECT_FALSE(memory.read<uint8_t>(0xFED00000).has_value());
}

TEST_F(PhysicalMemoryTest, RangesStraddlingARegionBoundaryFail)
{
    // Each range lies partly inside a region and partly outside, which is refused, while a range
    // wholly outside is mapped as all ones. The first case runs from 0xFFFF0 to 0x10000F and so
    // leaves low RAM at 0x100000.
    struct Case {
        const char *what;
        uint64_t phys;
        uint64_t length;
    } cases[] = {
        {"runs off the end of low RAM", 0xFFFF0, 0x20},
        {"starts below the reserved block", 0x7FCFFFF0, 0x20},
        {"covers the whole reserved block and more", 0x7FC00000, 0x300000},
        {"ends past the reserved block", 0x7FDFFFFF, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the size check below would also count the records of earlier cases.
        board->accessLog().clear();
        EXPECT_FALSE(driver.map(c.phys, c.length).has_value());
        auto maps = board->accessLog().ofKind(sim::AccessKind::Map);
        ASSERT_EQ(maps.size(), 1u);
        EXPECT_FALSE(maps[0].ok);
        EXPECT_NE(maps[0].note.find("straddles"), std::string::npos) << maps[0].note;
    }
    EXPECT_TRUE(memory.liveMappings().empty());
}

TEST_F(PhysicalMemoryTest, LiveMappingsAreTrackedByHandle)
{
    // Ends at 0xFFFFF, so it reaches the top of low RAM without crossing it.
    auto a = driver.map(0xE0000, 0x20000);
    auto b = driver.map(0x1000, 0x1000);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->handle, b->handle);
    auto live = memory.liveMappings();
    ASSERT_EQ(live.size(), 2u);
    // The first mapping made comes first, although b has the lower address.
    EXPECT_EQ(live[0].phys, 0xE0000u);
    EXPECT_EQ(live[0].length, 0x20000u);
    EXPECT_TRUE(live[0].backed);

    // An unknown handle, or a handle with another mapping's address, releases nothing.
    EXPECT_FALSE(driver.unmap(a->handle + b->handle + 100, a->linear));
    EXPECT_FALSE(driver.unmap(a->handle, b->linear));
    EXPECT_EQ(memory.liveMappings().size(), 2u);
    auto unmaps = board->accessLog().ofKind(sim::AccessKind::Unmap);
    ASSERT_EQ(unmaps.size(), 2u);
    EXPECT_FALSE(unmaps[0].ok);
    EXPECT_FALSE(unmaps[0].note.empty());

    EXPECT_TRUE(driver.unmap(a->handle, a->linear));
    // The first release removed the handle, so a second one finds nothing.
    EXPECT_FALSE(driver.unmap(a->handle, a->linear));
    ASSERT_EQ(memory.liveMappings().size(), 1u);
    EXPECT_EQ(memory.liveMappings()[0].handle, b->handle);
}

TEST_F(PhysicalMemoryTest, EmptyMappingFails)
{
    EXPECT_FALSE(driver.map(0x1000, 0).has_value());
}

TEST_F(PhysicalMemoryTest, AllocationsArePageAlignedBelow4GiBAndBackedByRam)
{
    auto a = driver.allocate(0x10);
    // One byte over a page, which rounds up to 0x2000.
    auto b = driver.allocate(0x1001);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->phys, 0x10000000u); // the bottom of the window
    EXPECT_EQ(b->phys, 0x10001000u); // the next page: a took one whole page
    EXPECT_NE(a->handle, b->handle);
    EXPECT_EQ(memory.read<uint32_t>(b->phys + 0x1FFC), 0u); // b has two pages, zero-filled
    // The part of the window that no block covers is not backed by RAM.
    EXPECT_FALSE(memory.read<uint32_t>(b->phys + 0x2000).has_value());

    auto m = driver.map(b->phys, 0x2000);
    ASSERT_TRUE(m.has_value());
    static_cast<uint8_t *>(m->linear)[0x1FFF] = 0x5A;
    EXPECT_EQ(memory.read<uint8_t>(b->phys + 0x1FFF), 0x5A);
    driver.unmap(m->handle, m->linear);
}

TEST_F(PhysicalMemoryTest, WindowExhaustsAndFreedBlocksAreReused)
{
    // The window holds 16 pages.
    auto big = driver.allocate(0xF000);
    ASSERT_TRUE(big.has_value());
    auto last = driver.allocate(0x1000);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->phys, 0x1000F000u);
    // All 16 pages are taken (15 and 1), and even one byte needs a whole page.
    EXPECT_FALSE(driver.allocate(1).has_value());
    auto allocs = board->accessLog().ofKind(sim::AccessKind::Allocate);
    ASSERT_EQ(allocs.size(), 3u);
    EXPECT_FALSE(allocs[2].ok);
    EXPECT_NE(allocs[2].note.find("no free block"), std::string::npos) << allocs[2].note;

    EXPECT_TRUE(driver.free(big->handle));
    EXPECT_FALSE(driver.free(big->handle));
    // Freeing takes the RAM behind the block away, so its address reads as nothing again.
    EXPECT_FALSE(memory.read<uint8_t>(big->phys).has_value());
    auto reused = driver.allocate(0x2000);
    ASSERT_TRUE(reused.has_value());
    // The search starts again at the bottom of the window, where big was; last still holds the top
    // page.
    EXPECT_EQ(reused->phys, 0x10000000u);
    EXPECT_EQ(memory.read<uint32_t>(reused->phys), 0u);
}

TEST_F(PhysicalMemoryTest, ZeroSizedAndUnknownHandlesFail)
{
    EXPECT_FALSE(driver.allocate(0).has_value());
    EXPECT_FALSE(driver.free(12345));
    auto m = driver.map(0x1000, 16);
    ASSERT_TRUE(m.has_value());
    // A mapping handle is not an allocation.
    EXPECT_FALSE(driver.free(m->handle));
}

TEST_F(PhysicalMemoryTest, BlockFreedWhileMappedKeepsTheMappingUsable)
{
    auto block = driver.allocate(0x1000);
    ASSERT_TRUE(block.has_value());
    auto m = driver.map(block->phys, 0x1000);
    ASSERT_TRUE(m.has_value());
    // Freeing comes before unmapping on purpose: the mapped bytes must stay valid until the
    // mapping itself is released.
    EXPECT_TRUE(driver.free(block->handle));
    static_cast<uint8_t *>(m->linear)[0] = 1; // no use-after-free, though the block is gone
    EXPECT_TRUE(driver.unmap(m->handle, m->linear));
}

// A device whose span sets the size of its region: addDevice gets only a base, so 0x100 bytes at
// 0xE0000000 cover the addresses up to 0xE00000FF.
class ByteArrayDevice : public sim::MmioDevice {
  public:
    std::span<uint8_t> bytes() override { return storage; }
    std::array<uint8_t, 0x100> storage{};
};

TEST(PhysicalMemoryDevices, DeviceRegionMapsOntoTheDevicesBytes)
{
    sim::PhysicalMemory memory;
    ByteArrayDevice device;
    memory.addDevice("window", 0xE0000000, device);
    auto m = memory.map(0xE0000080, 0x10);
    ASSERT_EQ(m.status, sim::PhysicalMemory::MapStatus::Backed);
    EXPECT_EQ(m.linear, device.storage.data() + 0x80);
    // Offset 0xF8 plus 0x10 is 0x108, eight bytes past the device's end.
    EXPECT_EQ(memory.map(0xE00000F8, 0x10).status, sim::PhysicalMemory::MapStatus::Failed);
    // 0xE00000FF is the device's last byte, so one byte of RAM there already overlaps; 0xE0000100
    // is the first free address.
    EXPECT_THROW(memory.addRam("overlap", 0xE00000FF, 1), sim::BoardError);
    EXPECT_NO_THROW(memory.addRam("adjacent", 0xE0000100, 1));
}

} // namespace
