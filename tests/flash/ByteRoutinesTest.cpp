// The byte routines the flash library compares, copies and fills its images
// with, against plain reference loops: every length around the 64-byte
// blocks they work in, every alignment, differences at every place, and
// overlapping copies in both directions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "flash/progress.h"
#include "framework/trace.h"

namespace {

const uint32_t kLengths[] = {0, 1, 3, 4, 15, 16, 63, 64, 65, 127, 128, 129, 200, 4096, 4096 + 7};

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = uint8_t(seed + i * 7 + (i >> 8));
    return v;
}

TEST(ByteRoutines, CompareFindsTheFirstDifferenceAtAnyPlace)
{
    for (uint32_t n : kLengths) {
        for (uint32_t shift : {0u, 1u, 3u}) {
            std::vector<uint8_t> a = pattern(n + shift, 5), b = a;
            SCOPED_TRACE(testing::Message() << n << " bytes, addresses +" << shift);
            EXPECT_EQ(CompareBytes(a.data() + shift, b.data() + shift, n), 0u);
            for (uint32_t at : {0u, 1u, 15u, 16u, 63u, 64u, 100u, n / 2, n - 1}) {
                if (at >= n)
                    continue;
                std::vector<uint8_t> c = b;
                c[shift + at] ^= 0x40;
                // A second difference later must not hide the first.
                if (at + 70 < n)
                    c[shift + at + 70] ^= 0x01;
                EXPECT_EQ(CompareBytes(a.data() + shift, c.data() + shift, n), at + 1)
                    << "difference at " << at;
                EXPECT_EQ(CompareBytes(c.data() + shift, a.data() + shift, n), at + 1);
            }
            // Bytes past n are not compared.
            std::vector<uint8_t> d = b;
            d.push_back(0);
            a.push_back(1);
            EXPECT_EQ(CompareBytes(a.data() + shift, d.data() + shift, n), 0u);
        }
    }
}

// The order the copy has always had: from the last element to the first,
// words when both addresses and the length are multiples of 4, else bytes.
void referenceCopy(uint8_t *d, const uint8_t *s, uint32_t n)
{
    if ((reinterpret_cast<uintptr_t>(d) & 3) == 0 && (reinterpret_cast<uintptr_t>(s) & 3) == 0 &&
        n % 4 == 0) {
        for (uint32_t i = n / 4; i != 0; i--)
            std::memmove(d + 4 * (i - 1), s + 4 * (i - 1), 4);
        return;
    }
    for (uint32_t i = n; i != 0; i--)
        d[i - 1] = s[i - 1];
}

TEST(ByteRoutines, CopyKeepsItsBackwardOrderForEveryOverlap)
{
    for (uint32_t n : kLengths) {
        // Destination offsets from the source: apart, and overlapping from
        // below and from above by less and more than a block.
        for (int32_t distance : {-300000, -65, -64, -17, -4, -1, 0, 1, 4, 17, 64, 65, 300000}) {
            SCOPED_TRACE(testing::Message() << n << " bytes, destination " << distance << " from the source");
            const size_t room = 2 * 300000 + 2 * 4200;
            alignas(16) static uint8_t mine[room], theirs[room];
            std::vector<uint8_t> init = pattern(room, 9);
            std::memcpy(mine, init.data(), room);
            std::memcpy(theirs, init.data(), room);
            const size_t source = 300000 + 4100;
            CopyBytes(mine + source + distance, mine + source, n);
            referenceCopy(theirs + source + distance, theirs + source, n);
            EXPECT_EQ(std::memcmp(mine, theirs, room), 0);
        }
    }
}

TEST(ByteRoutines, FillStoresOnlyItsRange)
{
    for (uint32_t n : kLengths) {
        for (uint32_t shift : {0u, 1u, 3u}) {
            std::vector<uint8_t> mine(n + 8, 0x11), theirs = mine;
            EXPECT_EQ(FillBytes(mine.data() + shift, 0xA5, n), mine.data() + shift);
            std::fill_n(theirs.begin() + shift, n, 0xA5);
            EXPECT_EQ(mine, theirs) << n << " bytes at +" << shift;
        }
    }
}

TEST(ByteRoutines, FindByteFindsTheFirstOccurrenceAndNothingPastItsRange)
{
    for (uint32_t n : kLengths) {
        for (uint32_t shift : {0u, 1u, 3u}) {
            SCOPED_TRACE(testing::Message() << n << " bytes, address +" << shift);
            // The byte looked for lies just past the range too: it must not be found there.
            std::vector<uint8_t> bytes(n + shift + 1, 0x5A);
            bytes[shift + n] = 0xA5;
            EXPECT_EQ(FindByte(bytes.data() + shift, 0xA5, n), n);
            for (uint32_t at : {0u, 1u, 15u, 16u, 17u, 63u, 64u, n / 2, n - 1}) {
                if (at >= n)
                    continue;
                std::vector<uint8_t> with = bytes;
                with[shift + at] = 0xA5;
                // A later occurrence in the same vector must not hide the first.
                if (at + 3 < n)
                    with[shift + at + 3] = 0xA5;
                EXPECT_EQ(FindByte(with.data() + shift, 0xA5, n), at) << "byte at " << at;
            }
        }
    }
}

TEST(ByteRoutines, ChecksumIsTheComplementOfTheLittleEndianWordSum)
{
    for (uint32_t n : kLengths) {
        for (uint32_t shift : {0u, 1u}) {
            std::vector<uint8_t> data = pattern(n + shift, 0xF0);
            uint32_t sum = 0;
            for (uint32_t w = 0; w < n / 4; w++) {
                const uint8_t *p = data.data() + shift + 4 * w;
                sum += uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            }
            EXPECT_EQ(WriteChecksum(data.data() + shift, n), ~sum) << n << " bytes at +" << shift;
        }
    }
}

// The write request's copy into the data buffer and its checksum in one
// pass give what the copy and then the checksum give.
TEST(ByteRoutines, CopyWithChecksumIsTheCopyAndItsChecksum)
{
    for (uint32_t n : kLengths) {
        for (uint32_t shift : {0u, 1u}) {
            std::vector<uint8_t> source = pattern(n + shift, 0x3C);
            std::vector<uint8_t> mine(n + 8, 0x11), theirs = mine;
            const uint32_t sum = CopyWithChecksum(mine.data() + shift, source.data() + shift, n);
            CopyBytes(theirs.data() + shift, source.data() + shift, n);
            EXPECT_EQ(sum, WriteChecksum(theirs.data() + shift, n)) << n << " bytes at +" << shift;
            EXPECT_EQ(mine, theirs) << n << " bytes at +" << shift;
        }
    }
}

} // namespace
