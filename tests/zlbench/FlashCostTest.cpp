// The fewest requests between two flash images, block by block, and what requests cost on the
// SPI NOR part.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "tools/zlbench/FlashCost.h"

using namespace zlbench;

namespace {

using FlashCost::Requests;

constexpr uint32_t kBlock = FlashCost::kSectorSize;
constexpr uint32_t kPage = FlashCost::kPageSize;

struct LeastCase {
    const char *name;
    uint8_t before;                                    // every byte of the two-block image before
    std::vector<std::pair<uint32_t, uint8_t>> changes; // bytes of the image after
    bool fillSecondBlock;                              // the second block after is all 0xFF
    uint32_t erases, writes;
    uint64_t pages;
};

void PrintTo(const LeastCase &c, std::ostream *os)
{
    *os << c.name;
}

class Least : public testing::TestWithParam<LeastCase> {};

TEST_P(Least, CountsWhatEachBlockNeeds)
{
    const LeastCase &c = GetParam();
    std::vector<uint8_t> before(2 * kBlock, c.before), after = before;
    for (auto [at, value] : c.changes)
        after.at(at) = value;
    if (c.fillSecondBlock)
        std::fill(after.begin() + kBlock, after.end(), 0xFF);
    Requests least = FlashCost::leastRequests(before, after);
    EXPECT_EQ(least.erases, c.erases);
    EXPECT_EQ(least.sectorsErased, c.erases);
    EXPECT_EQ(least.writes, c.writes);
    EXPECT_EQ(least.pagesProgrammed, c.pages);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, Least,
    testing::Values(LeastCase{"identical", 0x5A, {}, false, 0, 0, 0},
                    // Clearing bits programs the changed pages only, without an erase.
                    LeastCase{"bits_cleared",
                              0xFF,
                              {{kBlock + 3 * kPage, 0x00}, {kBlock + 9 * kPage + 1, 0x7F}},
                              false,
                              0,
                              1,
                              2},
                    // A bit that must go from 0 to 1 erases the block, then every page not left erased is
                    // programmed again.
                    LeastCase{"bit_set", 0x00, {{3 * kPage, 0x01}}, false, 1, 1, 16},
                    // A block that becomes erased needs the erase only.
                    LeastCase{"to_erased", 0x00, {}, true, 1, 0, 0},
                    LeastCase{"both_blocks", 0x0F, {{5, 0xF0}, {kBlock + 7, 0x0E}}, false, 1, 2, 17}),
    [](const testing::TestParamInfo<LeastCase> &info) { return info.param.name; });

TEST(Least, RefusesImagesOfDifferentSizes)
{
    std::vector<uint8_t> a(kBlock), b(2 * kBlock);
    EXPECT_THROW(FlashCost::leastRequests(a, b), std::invalid_argument);
}

// Every sector an erase touches and every page a write touches costs its time.
TEST(Requests, CostTheSectorsAndPagesTheyTouch)
{
    Requests r;
    r.addErase(0, 2 * kBlock);   // 2 sectors
    r.addErase(kBlock + 16, 32); // 1 sector
    r.addWrite(0, kBlock);       // 16 pages
    r.addWrite(kPage - 4, 8);    // crosses a page boundary: 2 pages
    r.addWrite(0x6A0028, 4);     // 1 page
    EXPECT_EQ(r.erases, 2u);
    EXPECT_EQ(r.sectorsErased, 3u);
    EXPECT_EQ(r.writes, 3u);
    EXPECT_EQ(r.pagesProgrammed, 19u);
    EXPECT_EQ(r.bytesWritten, kBlock + 12u);
    EXPECT_NEAR(r.spiMilliseconds(), 3 * 45.0 + 19 * 0.7, 1e-9);
}

} // namespace
