#include "sim/core/Endian.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace {

// The bytes of one field of each width, lowest first, as the ACPI tables and capsules hold them.
constexpr std::array<uint8_t, 8> kField = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

TEST(Endian, ReadsTheLowestByteFirst)
{
    EXPECT_EQ(sim::readLe16(kField.data()), 0x2301u);
    EXPECT_EQ(sim::readLe32(kField.data()), 0x67452301u);
    EXPECT_EQ(sim::readLe64(kField.data()), 0xEFCDAB8967452301ull);
    // At an odd offset, as a packed table's fields lie.
    EXPECT_EQ(sim::readLe16(kField, 1), 0x4523u);
    EXPECT_EQ(sim::readLe32(kField, 3), 0xCDAB8967u);
    EXPECT_EQ(sim::readLe64(kField, 0), 0xEFCDAB8967452301ull);
}

TEST(Endian, WritesTheLowestByteFirstAndNothingBeside)
{
    struct Case {
        const char *name;
        void (*write)(std::vector<uint8_t> &);
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"16",
         [](std::vector<uint8_t> &b) { sim::writeLe16(b, 1, 0x2301); },
         {0xAA, 0x01, 0x23, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"32",
         [](std::vector<uint8_t> &b) { sim::writeLe32(b, 1, 0x67452301); },
         {0xAA, 0x01, 0x23, 0x45, 0x67, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"64",
         [](std::vector<uint8_t> &b) { sim::writeLe64(b, 1, 0xEFCDAB8967452301ull); },
         {0xAA, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAA}},
        {"pointer 32",
         [](std::vector<uint8_t> &b) { sim::writeLe32(b.data() + 5, 0x67452301); },
         {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x01, 0x23, 0x45, 0x67, 0xAA}},
        {"append 32",
         [](std::vector<uint8_t> &b) { sim::appendLe32(b, 0x67452301); },
         {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x01, 0x23, 0x45, 0x67}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes(10, 0xAA);
        c.write(bytes);
        EXPECT_EQ(bytes, c.expected) << c.name;
    }
}

// A field that runs past its buffer, by one byte or by an offset so large that offset + width wraps,
// is refused and leaves the buffer as it was.
TEST(Endian, RefusesAFieldBeyondItsBuffer)
{
    std::vector<uint8_t> bytes(6, 0xAA);
    const std::vector<uint8_t> before = bytes;
    EXPECT_NO_THROW(sim::readLe32(bytes, 2));
    EXPECT_THROW(sim::readLe32(bytes, 3), std::out_of_range);
    EXPECT_THROW(sim::readLe16(bytes, 5), std::out_of_range);
    EXPECT_THROW(sim::readLe64(bytes, 0), std::out_of_range);
    EXPECT_THROW(sim::readLe32(bytes, 7), std::out_of_range);
    EXPECT_THROW(sim::readLe32(bytes, SIZE_MAX - 1), std::out_of_range);
    EXPECT_THROW(sim::writeLe32(bytes, 3, 0), std::out_of_range);
    EXPECT_THROW(sim::writeLe16(bytes, SIZE_MAX, 0), std::out_of_range);
    EXPECT_THROW(sim::writeLe64(bytes, 1, 0), std::out_of_range);
    EXPECT_EQ(bytes, before);
    EXPECT_THROW(sim::readLe16(std::vector<uint8_t>{}, 0), std::out_of_range);
}

TEST(Endian, AlignsToAnyMultiple)
{
    struct Case {
        uint64_t value, alignment, up, down;
    };
    const Case cases[] = {
        {0, 16, 0, 0},
        {1, 16, 16, 0},
        {16, 16, 16, 16},
        {17, 16, 32, 16},
        {0x1234, 0x1000, 0x2000, 0x1000},
        {10, 3, 12, 9},
        {12, 3, 12, 12},
        {7, 1, 7, 7},
        {0xFFFFFFFF0, 0x100000000, 0x1000000000, 0xF00000000},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sim::alignUp(c.value, c.alignment), c.up) << c.value << " to " << c.alignment;
        EXPECT_EQ(sim::alignDown(c.value, c.alignment), c.down) << c.value << " to " << c.alignment;
    }
    // In 32 bits, as the firmware volumes compute their file offsets.
    EXPECT_EQ(sim::alignUp(uint32_t(0x4D), 8), 0x50u);
    static_assert(sim::alignUp(uint32_t(5), 4) == 8u);
}

} // namespace
