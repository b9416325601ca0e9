// The ZLIO functions as a library calls them.
#include <gtest/gtest.h>

#include <cstring>

#include "SimTestSupport.h"
#include "sim/standins/BoardInstance.h"
#include "zl/zlio.h"

namespace {

class ZlioFrontEnd : public testing::Test {
  protected:
    // Boots a board before each test; the counts of log records, mappings and allocations below
    // rely on that fresh start.
    void SetUp() override { sim::boot(simtest::smallProfile()); }
};

TEST_F(ZlioFrontEnd, GetPortValWritesTheWholeDestination)
{
    struct Case {
        uint8_t size;
        uint32_t expected;
    } cases[] = {{1, 0xFF}, {2, 0xFFFF}, {4, 0xFFFFFFFF}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.size));
        // All four bytes start out filled, so a one-byte read that gives 0xFF shows that the upper
        // three were cleared and not left over.
        uint32_t value = 0x5EED5EED;
        EXPECT_EQ(GetPortVal(0xA52, &value, c.size), 1u);
        EXPECT_EQ(value, c.expected);
    }
    // A byte read of a claimed port is zero-extended.
    uint32_t value = 0x5EED5EED;
    SetPortVal(0x70, 0x0D, 1);
    EXPECT_EQ(GetPortVal(0x70, &value, 1), 1u);
    EXPECT_EQ(value, 0x0Du);
}

// Widths 3 and 8 are refused, and a failed read leaves the caller's value as it was.
TEST_F(ZlioFrontEnd, BadWidthOrDestinationFailsWithoutWriting)
{
    uint32_t value = 0x5EED;
    EXPECT_EQ(GetPortVal(0x80, &value, 3), 0u);
    EXPECT_EQ(value, 0x5EEDu);
    EXPECT_EQ(GetPortVal(0x80, nullptr, 1), 0u);
    EXPECT_EQ(SetPortVal(0x80, 1, 8), 0u);
    EXPECT_EQ(ZLIO_ReadMSR(0x1A0, nullptr), 0u);
    EXPECT_EQ(MapPhysToLin(0x1000, 16, nullptr), nullptr);
    EXPECT_EQ(AllocatePhysMemory(0x1000, nullptr), 0u);
    auto failed = sim::board().accessLog().filter([](const sim::AccessRecord &r) { return !r.ok; });
    EXPECT_EQ(failed.size(), 2u); // the two bad widths; null destinations never reach the board
}

TEST_F(ZlioFrontEnd, EachPortAccessCostsOneMicrosecond)
{
    uint32_t value;
    uint64_t before = sim::board().clock().now();
    GetPortVal(0x80, &value, 1);
    SetPortVal(0x80, 1, 1);
    EXPECT_EQ(sim::board().clock().now() - before, 2u);
}

TEST_F(ZlioFrontEnd, MappingRoundTripLeavesNothingBehind)
{
    HANDLE handle = nullptr;
    auto *p = static_cast<uint8_t *>(MapPhysToLin(0xE0000, 0x20000, &handle));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(handle, nullptr);
    // Copies the eight characters without the closing zero. Offset 0x100 in the mapping is
    // physical 0xE0100, which is read back after unmapping to show that the write outlives the
    // mapping.
    std::memcpy(p + 0x100, "RSD PTR ", 8);
    ASSERT_EQ(sim::board().memory().liveMappings().size(), 1u);
    EXPECT_EQ(UnmapPhysicalMemory(handle, p), 1u);
    EXPECT_TRUE(sim::board().memory().liveMappings().empty());
    uint8_t signature[8];
    ASSERT_TRUE(sim::board().memory().readBytes(0xE0100, signature));
    EXPECT_EQ(std::memcmp(signature, "RSD PTR ", 8), 0);
}

TEST_F(ZlioFrontEnd, AllocateReturnsAddressAndFreeHandle)
{
    HANDLE handle = nullptr;
    PHYS phys = AllocatePhysMemory(0x8000, &handle);
    ASSERT_NE(phys, 0u);
    // The address must lie on a 4 KiB boundary and below 4 GiB.
    EXPECT_EQ(phys % 0x1000, 0u);
    EXPECT_LT(uint64_t(phys), 0x100000000ull);
    EXPECT_EQ(FreePhysMemory(handle), 1u);
    // The first free used the handle up, so a second one reports failure.
    EXPECT_EQ(FreePhysMemory(handle), 0u);
    EXPECT_TRUE(sim::board().memory().liveAllocations().empty());
}

ProgressRecord g_received;
unsigned g_calls;

void CDECL progress(ProgressRecord record)
{
    g_received = record;
    g_calls++;
}

TEST_F(ZlioFrontEnd, Seg32CallbackPassesTheSeventeenBytesIntact)
{
    ProgressRecord record;
    const uint8_t pattern[17] = {0x01, 0x02, 0x03, 0x04, 0x10, 0x20, 0x30, 0x40, 0xFF,
                                 0xFE, 0xFD, 0xFC, 0x00, 0xFC, 0xFF, 0xFF, 0xA5};
    // ProgressRecord must be exactly 17 bytes without padding: this copy takes its full size out
    // of the 17-byte pattern, and the comparison below reads 17 bytes from the received record.
    std::memcpy(&record, pattern, sizeof record);
    g_calls = 0;
    std::memset(&g_received, 0, sizeof g_received);
    EXPECT_EQ(SEG32_CALLBACK(reinterpret_cast<uintptr_t>(&progress), record), 1u);
    EXPECT_EQ(g_calls, 1u);
    EXPECT_EQ(std::memcmp(&g_received, pattern, sizeof pattern), 0);

    // A zero address returns 0 without a call, so the counter stays at 1.
    EXPECT_EQ(SEG32_CALLBACK(0, record), 0u);
    EXPECT_EQ(g_calls, 1u);
}

} // namespace
