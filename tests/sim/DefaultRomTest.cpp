// The board's firmware image as the update library and a firmware parser read it: the flash regions
// at their fixed offsets, PI firmware volumes with valid headers and FFS files, the version block the
// installed-firmware check finds behind its marker GUID, the SICF block's records, the "BSA_" block,
// filler that names its block, and UEFIExtract's reading of the whole image. Offsets, tags and
// texts below are the board's documented layout, written out here rather than taken from the
// builder's constants wherever the builder could get them wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "SimTestSupport.h"
#include "sim/core/Endian.h"
#include "sim/firmware/DefaultRom.h"
#include "tests/support/ToolProcess.h"

#ifndef ZL_UEFIEXTRACT_PATH
#error "the build passes UEFIExtract's path (ZL_UEFIEXTRACT) as ZL_UEFIEXTRACT_PATH"
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using sim::RomVariant;

struct Region {
    const char *name;
    uint32_t offset;
    uint32_t size;
    bool volume;
};

// The flash region table the update library walks; "ME" and "IGD" hold no firmware volume.
const Region kRegions[] = {
    {"ME", 0x000000, 0x500000, false},
    {"NVRAM", 0x500000, 0x030000, true},
    {"NVRAM_BACKUP", 0x530000, 0x030000, true},
    {"FV_BACKUP", 0x560000, 0x010000, true},
    {"FV_EVENT_LOG", 0x570000, 0x010000, true},
    {"IGD", 0x580000, 0x010000, false},
    {"FV_DATA", 0x590000, 0x110000, true},
    {"FV_US_MAIN", 0x6A0000, 0x040000, true},
    {"FV_MAIN", 0x6E0000, 0x5E0000, true},
    {"FV_US_MR_ROM", 0xCC0000, 0x010000, true},
    {"FV_BB_AFTER_MEMORY_WRAPPER", 0xCD0000, 0x0C0000, true},
    {"FV_FSP_S", 0xD90000, 0x080000, true},
    {"FV_FSP_M", 0xE10000, 0x0E0000, true},
    {"FV_FSP_T", 0xEF0000, 0x010000, true},
    {"FV_BB", 0xF00000, 0x100000, true},
};

const Region &region(const char *name)
{
    for (const Region &r : kRegions) {
        if (std::strcmp(r.name, name) == 0)
            return r;
    }
    throw std::out_of_range(name);
}

constexpr uint32_t kFlashSize = 0x1000000;
constexpr uint32_t kBlock = 0x1000;
constexpr uint32_t kSicfBlock = 0x564000;
constexpr uint32_t kSicfBlockSize = 0x4000;
constexpr uint32_t kTagSicf = 0x46434953;
constexpr uint32_t kTagEnd = 0xFFFFFFFF;
const uint8_t kMarker[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                             0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};
const uint8_t kFfs2Guid[16] = {0x78, 0xE5, 0x8C, 0x8C, 0x3D, 0x8A, 0x1C, 0x4F,
                               0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3};

uint32_t le24(const Bytes &b, std::size_t at)
{
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16;
}

uint32_t tag(const char *t)
{
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

Bytes slice(const Bytes &b, std::size_t at, std::size_t length)
{
    return Bytes(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + length));
}

// The NUL-terminated text at `at`.
std::string cText(const Bytes &b, std::size_t at)
{
    std::string s;
    while (b.at(at) != 0)
        s.push_back(char(b[at++]));
    return s;
}

// Images are 16 MiB; each variant is built once for the suite.
const Bytes &image(RomVariant variant)
{
    static std::map<RomVariant, Bytes> images;
    auto it = images.find(variant);
    if (it == images.end())
        it = images.emplace(variant, sim::buildRomImage(sim::romOptions(variant))).first;
    return it->second;
}

const Bytes &installed()
{
    static const Bytes bytes = sim::buildDefaultRomImage();
    return bytes;
}

// The installed-firmware check's search for the version block in a region's bytes: the marker GUID
// on 8-byte steps backwards from the end, not at 0, then "$BOOTEFI$" from the marker on, with the
// whole 157-byte block inside the region. -1 when not found.
long findVersionBlock(const Bytes &regionBytes)
{
    const long size = long(regionBytes.size());
    long p = size / 8 * 8 - 16;
    while (p >= 0 && std::memcmp(regionBytes.data() + p, kMarker, 16) != 0)
        p -= 8;
    if (p <= 0)
        return -1;
    for (long j = p; j < size - 9; j++) {
        if (std::memcmp(regionBytes.data() + j, "$BOOTEFI$", 9) == 0)
            return size - j >= 157 ? j : -1;
    }
    return -1;
}

// The 8-byte filler pattern of a block: its offset, then 0, 0xA0 + the region's table index, 0 and
// 0x80 + the generation.
Bytes fillerPattern(uint32_t block, std::size_t regionIndex, uint8_t generation)
{
    return {uint8_t(block),
            uint8_t(block >> 8),
            uint8_t(block >> 16),
            uint8_t(block >> 24),
            0,
            uint8_t(0xA0 + regionIndex),
            0,
            uint8_t(0x80 + generation)};
}

bool blockIsFiller(const Bytes &img, uint32_t block, std::size_t regionIndex, uint8_t generation)
{
    const Bytes pattern = fillerPattern(block, regionIndex, generation);
    for (uint32_t i = 0; i < kBlock; i++) {
        if (img[block + i] != pattern[i % 8])
            return false;
    }
    return true;
}

std::set<uint32_t> differingBlocks(const Bytes &a, const Bytes &b)
{
    std::set<uint32_t> blocks;
    for (uint32_t block = 0; block < kFlashSize; block += kBlock) {
        if (!std::equal(a.begin() + block, a.begin() + block + kBlock, b.begin() + block))
            blocks.insert(block);
    }
    return blocks;
}

TEST(DefaultRomTest, ImageIsSixteenMibAndTheSameOnEveryBuild)
{
    EXPECT_EQ(installed().size(), kFlashSize);
    EXPECT_EQ(sim::buildDefaultRomImage(), installed());
    EXPECT_EQ(image(RomVariant::Installed), installed());
    for (const sim::RomVariantName &v : sim::kRomVariantNames) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(image(v.variant).size(), kFlashSize);
        EXPECT_EQ(sim::parseRomVariant(v.name), v.variant);
    }
    EXPECT_EQ(sim::parseRomVariant("Installed"), std::nullopt);
}

// The builder's table is the library's, and each volume region starts with a volume header whose
// length is the region's: what the update library and the parser both rely on to find regions.
TEST(DefaultRomTest, RegionsAreWhereTheTableSays)
{
    ASSERT_EQ(sim::kRomRegions.size(), std::size(kRegions));
    uint32_t next = 0;
    for (std::size_t i = 0; i < std::size(kRegions); i++) {
        const Region &r = kRegions[i];
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(sim::kRomRegions[i].name, r.name);
        EXPECT_EQ(sim::kRomRegions[i].offset, r.offset);
        EXPECT_EQ(sim::kRomRegions[i].size, r.size);
        EXPECT_EQ(sim::kRomRegions[i].volume, r.volume);
        EXPECT_EQ(r.offset, next) << "regions tile the flash";
        next = r.offset + r.size;

        const Bytes &img = installed();
        if (r.volume) {
            EXPECT_EQ(sim::readLe32(img, r.offset + 40), 0x4856465Fu) << "\"_FVH\"";
            EXPECT_EQ(sim::readLe64(img, r.offset + 32), r.size) << "FvLength";
        } else {
            // Not a volume: filler naming this region from its first block to its last.
            for (uint32_t block = r.offset; block < r.offset + r.size; block += kBlock)
                ASSERT_TRUE(blockIsFiller(img, block, i, 0)) << std::hex << block;
        }
    }
    EXPECT_EQ(next, kFlashSize);
    EXPECT_EQ(sim::romRegion("FV_BB").offset, 0xF00000u);
    EXPECT_THROW(sim::romRegion("FV_BB_AFTER_MEMORY"), std::out_of_range);
}

// Every 4 KiB block that is filler carries its own offset and its region's index, so a block copied
// to the wrong place or left from another region shows.
TEST(DefaultRomTest, FillerBlocksNameTheirOffsetAndRegion)
{
    const Bytes &img = installed();
    std::map<std::string, int> fillerBlocks;
    for (std::size_t i = 0; i < std::size(kRegions); i++) {
        const Region &r = kRegions[i];
        for (uint32_t block = r.offset; block < r.offset + r.size; block += kBlock) {
            if (!sim::isRomFillerBlock(block))
                continue;
            fillerBlocks[r.name]++;
            ASSERT_TRUE(blockIsFiller(img, block, i, 0)) << r.name << " block 0x" << std::hex << block;
        }
    }
    for (const Region &r : kRegions)
        EXPECT_GT(fillerBlocks[r.name], 0) << r.name << " has whole filler blocks";
    EXPECT_TRUE(sim::isRomFillerBlock(0x960000));
    EXPECT_FALSE(sim::isRomFillerBlock(0x6E0000)) << "volume header";
    EXPECT_FALSE(sim::isRomFillerBlock(0xBE0000)) << "FV_MAIN's free space";
    EXPECT_FALSE(sim::isRomFillerBlock(0x960800)) << "not a block's offset";
}

// Each volume: PI header fields and a 16-bit checksum summing to zero, a 4 KiB block map, FFS2 with
// erase polarity 1, the extended header where its offset says, then FFS files whose headers sum to
// zero, with the fixed file checksum and the valid state, followed by erased free space or ending at
// the volume's end. Checked for the installed image and for one whose filler all changed.
TEST(DefaultRomTest, VolumesHoldValidHeadersAndFiles)
{
    for (RomVariant variant : {RomVariant::Installed, RomVariant::DifferentEverywhere}) {
        const Bytes &img = image(variant);
        for (const Region &r : kRegions) {
            if (!r.volume)
                continue;
            SCOPED_TRACE(r.name);
            const uint32_t base = r.offset;
            EXPECT_EQ(slice(img, base, 16), Bytes(16, 0)) << "ZeroVector";
            EXPECT_EQ(slice(img, base + 16, 16), Bytes(kFfs2Guid, kFfs2Guid + 16));
            EXPECT_NE(sim::readLe32(img, base + 44) & 0x800, 0u) << "EFI_FVB2_ERASE_POLARITY";
            const uint16_t headerLength = sim::readLe16(img, base + 48);
            ASSERT_EQ(headerLength, 0x48);
            uint16_t sum = 0;
            for (uint32_t i = 0; i < headerLength; i += 2)
                sum = uint16_t(sum + sim::readLe16(img, base + i));
            EXPECT_EQ(sum, 0) << "header checksum";
            EXPECT_EQ(img[base + 55], 2) << "revision";
            EXPECT_EQ(sim::readLe32(img, base + 56), r.size / kBlock);
            EXPECT_EQ(sim::readLe32(img, base + 60), kBlock);
            EXPECT_EQ(sim::readLe64(img, base + 64), 0u) << "block map end";

            uint32_t at = headerLength;
            const uint16_t extOffset = sim::readLe16(img, base + 52);
            if (extOffset != 0) {
                // The extended header is the body of a pad file that follows the header.
                EXPECT_EQ(extOffset, headerLength + 24);
                EXPECT_EQ(img[base + headerLength + 18], 0xF0) << "pad file";
                at = (extOffset + sim::readLe32(img, base + extOffset + 16) + 7) / 8 * 8;
            }
            int files = 0;
            while (at + 24 <= r.size && slice(img, base + at, 24) != Bytes(24, 0xFF)) {
                SCOPED_TRACE(testing::Message() << "file at 0x" << std::hex << base + at);
                Bytes header = slice(img, base + at, 24);
                uint8_t headerSum = 0;
                for (std::size_t i = 0; i < 24; i++)
                    headerSum = uint8_t(headerSum + (i == 17 || i == 23 ? 0 : header[i]));
                EXPECT_EQ(headerSum, 0) << "header checksum";
                EXPECT_EQ(header[17], 0xAA) << "fixed file checksum";
                EXPECT_EQ(header[23], 0xF8) << "valid state, erase polarity 1";
                const uint32_t size = le24(header, 20);
                ASSERT_GE(size, 24u);
                ASSERT_LE(at + size, r.size);
                files++;
                at = (at + size + 7) / 8 * 8;
            }
            EXPECT_GT(files, 0);
            for (uint32_t i = at; i < r.size; i++)
                ASSERT_EQ(img[base + i], 0xFF) << "free space at 0x" << std::hex << base + i;
        }
    }
}

struct VersionCase {
    RomVariant variant;
    const char *version;
    const char *date;
};

// The installed-firmware check's reading of FV_BB: the block behind the marker with this board's
// model, customer and project code and the update not forbidden; the version texts per image.
TEST(DefaultRomTest, VersionBlockCarriesTheBoardIdentity)
{
    const VersionCase cases[] = {
        {RomVariant::Installed, "1.20", "01/16/2023"},
        {RomVariant::Capsule, "1.20", "01/16/2023"},
        {RomVariant::Newer, "1.30", "03/20/2023"},
    };
    const Region &bb = region("FV_BB");
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(c.version);
        const Bytes fvbb = slice(image(c.variant), bb.offset, bb.size);
        const long at = findVersionBlock(fvbb);
        ASSERT_GE(at, 0);
        EXPECT_EQ(bb.offset + uint32_t(at), sim::kVersionBlockOffset);
        const Bytes block = slice(fvbb, std::size_t(at), 157);
        EXPECT_EQ(block[11], 0) << "the installed firmware lets itself be replaced";
        EXPECT_EQ(cText(block, 14), "MXR-STUDIO-K580-ULTRA-NET");
        EXPECT_EQ(cText(block, 74), "ZELK");
        EXPECT_EQ(std::string(block.begin() + 106, block.begin() + 111), "K7731");
        EXPECT_EQ(cText(block, 112), c.version);
        EXPECT_EQ(cText(block, 128), c.date);
    }

    sim::RomOptions refusing = sim::romOptions(RomVariant::Installed);
    refusing.refusesUpdate = true;
    refusing.model = "MXR-STUDIO-K580-ULTRA-NETX";
    const Bytes img = sim::buildRomImage(refusing);
    const Bytes fvbb = slice(img, bb.offset, bb.size);
    const long at = findVersionBlock(fvbb);
    ASSERT_GE(at, 0);
    EXPECT_NE(fvbb[std::size_t(at) + 11], 0);
    EXPECT_EQ(cText(fvbb, std::size_t(at) + 14), "MXR-STUDIO-K580-ULTRA-NETX");
}

struct Record {
    uint32_t tag;
    Bytes payload;
    bool operator==(const Record &) const = default;
};

// The records of a SICF block as the merge walks them: from offset 8, each tag, length and padded
// payload, until the erased tag; `sawEnd` tells whether the walk ended at an erased tag.
std::vector<Record> sicfRecords(const Bytes &img, bool &sawEnd)
{
    std::vector<Record> records;
    sawEnd = false;
    uint32_t at = 8;
    while (at < kSicfBlockSize) {
        const uint32_t t = sim::readLe32(img, kSicfBlock + at);
        if (t == kTagEnd) {
            sawEnd = true;
            break;
        }
        const uint32_t length = sim::readLe32(img, kSicfBlock + at + 4);
        if (at + 8 + length > kSicfBlockSize) {
            ADD_FAILURE() << "record at 0x" << std::hex << at << " runs past the block";
            break;
        }
        records.push_back({t, slice(img, kSicfBlock + at + 8, length)});
        for (uint32_t pad = length; pad % 4 != 0; pad++)
            EXPECT_EQ(img[kSicfBlock + at + 8 + pad], 0) << "padding";
        at += 8 + (length + 3) / 4 * 4;
    }
    return records;
}

// The SICF block inside FV_BACKUP: the board's records, then the image's "SICF" record last, then
// erased flash; the installed board's records are its own, a capsule's are the factory's.
TEST(DefaultRomTest, SicfBlockHoldsBoardRecordsThenTheImageRecord)
{
    const Region &backup = region("FV_BACKUP");
    ASSERT_GE(kSicfBlock, backup.offset);
    ASSERT_LE(kSicfBlock + kSicfBlockSize, backup.offset + backup.size);

    std::map<RomVariant, std::vector<Record>> records;
    for (RomVariant variant :
         {RomVariant::Installed, RomVariant::Capsule, RomVariant::Newer, RomVariant::NoSicfRecord}) {
        bool sawEnd = false;
        records[variant] = sicfRecords(image(variant), sawEnd);
        EXPECT_TRUE(sawEnd);
    }
    const std::vector<Record> &own = records[RomVariant::Installed];
    ASSERT_EQ(own.size(), 4u);
    EXPECT_EQ(own[0].tag, tag("SSN_"));
    EXPECT_EQ(own[1].tag, tag("MAC_"));
    EXPECT_EQ(own[1].payload.size(), 6u) << "a payload that needs padding";
    EXPECT_EQ(own[2].tag, tag("UUID"));
    EXPECT_EQ(own[3], (Record{kTagSicf, {'K', '7', '7', '3', '1', ' ', '1', '.', '2', '0', 0}}));

    const std::vector<Record> &factory = records[RomVariant::Capsule];
    ASSERT_EQ(factory.size(), 4u);
    for (std::size_t i = 0; i < 3; i++) {
        EXPECT_EQ(factory[i].tag, own[i].tag);
        EXPECT_NE(factory[i].payload, own[i].payload) << "the board's record " << i << " is its own";
    }
    EXPECT_EQ(factory[3], own[3]) << "the same firmware's \"SICF\" record";
    EXPECT_EQ(records[RomVariant::Newer][3].tag, kTagSicf);
    EXPECT_NE(records[RomVariant::Newer][3].payload, own[3].payload);
    ASSERT_EQ(records[RomVariant::NoSicfRecord].size(), 3u);
    for (const Record &r : records[RomVariant::NoSicfRecord])
        EXPECT_NE(r.tag, kTagSicf);

    const Bytes &img = installed();
    EXPECT_EQ(sim::readLe32(img, kSicfBlock), tag("$SIC"));
    EXPECT_EQ(sim::readLe32(img, kSicfBlock + 4), 1u);
}

// The first "BSA_" of FV_US_MAIN, found by a byte search over the region as the carry-over does:
// the same length in the installed and the capsule image (so an update carries it), other data.
TEST(DefaultRomTest, BsaBlockIsTheFirstInFvUsMain)
{
    const Region &us = region("FV_US_MAIN");
    auto find = [&](const Bytes &img) {
        for (uint32_t at = us.offset; at <= us.offset + us.size - 4; at++) {
            if (std::memcmp(img.data() + at, "BSA_", 4) == 0)
                return long(at);
        }
        return -1L;
    };
    const Bytes &own = installed();
    const Bytes &capsule = image(RomVariant::Capsule);
    ASSERT_EQ(find(own), 0x6C0000);
    ASSERT_EQ(find(capsule), 0x6C0000);
    EXPECT_EQ(sim::kBsaBlockOffset, 0x6C0000u);
    const uint32_t length = sim::readLe32(own, 0x6C0004);
    EXPECT_EQ(length, 0x200u);
    EXPECT_EQ(sim::readLe32(capsule, 0x6C0004), length);
    EXPECT_NE(slice(own, 0x6C0008, length), slice(capsule, 0x6C0008, length));
    EXPECT_NE(slice(own, 0x6C0008, length), Bytes(length, 0xFF));
}

struct DifferenceCase {
    RomVariant from;
    RomVariant to;
    std::set<uint32_t> blocks;
};

// Images differ exactly in the 4 KiB blocks their options touch: the board's records and data, the
// version block, one chosen block. No checksum or header elsewhere moves with them.
TEST(DefaultRomTest, VariantsDifferOnlyInTheirBlocks)
{
    const DifferenceCase cases[] = {
        {RomVariant::Installed, RomVariant::Capsule, {0x564000, 0x6C0000}},
        {RomVariant::Capsule, RomVariant::Newer, {0x564000, 0xFC0000}},
        {RomVariant::Capsule, RomVariant::ChangedBlock, {0x960000}},
        {RomVariant::Capsule, RomVariant::NoSicfRecord, {0x564000}},
    };
    for (const DifferenceCase &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.from) << " -> " << int(c.to));
        EXPECT_EQ(differingBlocks(image(c.from), image(c.to)), c.blocks);
    }
    const Bytes &changed = image(RomVariant::ChangedBlock);
    EXPECT_TRUE(blockIsFiller(changed, 0x960000, 8, 1));

    // Every region differs, and every block of filler takes the next generation.
    const Bytes &everywhere = image(RomVariant::DifferentEverywhere);
    const std::set<uint32_t> blocks = differingBlocks(image(RomVariant::Capsule), everywhere);
    for (std::size_t i = 0; i < std::size(kRegions); i++) {
        const Region &r = kRegions[i];
        int differing = 0;
        for (uint32_t block = r.offset; block < r.offset + r.size; block += kBlock) {
            differing += int(blocks.count(block));
            if (sim::isRomFillerBlock(block)) {
                ASSERT_TRUE(blockIsFiller(everywhere, block, i, 1)) << r.name << std::hex << " 0x" << block;
            }
        }
        EXPECT_GT(differing, 0) << r.name;
    }
}

// Options that cannot make a sound image are refused rather than truncated or overlapped.
TEST(DefaultRomTest, OptionsThatDoNotFitAreRefused)
{
    struct Case {
        const char *what;
        void (*change)(sim::RomOptions &);
    };
    const Case cases[] = {
        {"a model text without room for its NUL", [](sim::RomOptions &o) { o.model = std::string(60, 'M'); }},
        {"a customer text without room for its NUL",
         [](sim::RomOptions &o) { o.customer = std::string(32, 'C'); }},
        {"a four-character project code", [](sim::RomOptions &o) { o.projectCode = "K773"; }},
        {"a release date longer than MM/DD/YYYY", [](sim::RomOptions &o) { o.releaseDate = "01/16/20230"; }},
        {"board records beyond the SICF block",
         [](sim::RomOptions &o) {
             o.boardRecords.push_back({0x41414141, Bytes(0x4000 - 8, 1)});
         }},
        {"a board record tagged \"SICF\"",
         [](sim::RomOptions &o) {
             o.boardRecords.push_back({0x46434953, {1}});
         }},
        {"a board record with the erased tag",
         [](sim::RomOptions &o) {
             o.boardRecords.push_back({0xFFFFFFFF, {1}});
         }},
        {"board data beyond FV_US_MAIN", [](sim::RomOptions &o) { o.bsaData.assign(0x20000, 1); }},
        {"a changed block in a volume header", [](sim::RomOptions &o) { o.changedBlocks = {0x6E0000}; }},
        {"a changed block holding the version block",
         [](sim::RomOptions &o) { o.changedBlocks = {0xFC0000}; }},
        {"a changed block not on a block boundary", [](sim::RomOptions &o) { o.changedBlocks = {0x960010}; }},
        {"a changed block beyond the flash", [](sim::RomOptions &o) { o.changedBlocks = {0x1000000}; }},
        {"a filler generation beyond 127", [](sim::RomOptions &o) { o.fillerGeneration = 128; }},
    };
    for (const Case &c : cases) {
        sim::RomOptions options = sim::romOptions(RomVariant::Installed);
        c.change(options);
        EXPECT_THROW(sim::buildRomImage(options), std::invalid_argument) << c.what;
    }
    // The largest record set that fits still builds: 8 header bytes, one record filling the rest.
    sim::RomOptions full = sim::romOptions(RomVariant::Installed);
    full.boardRecords = {{0x41414141, Bytes(0x4000 - 16, 1)}};
    full.sicfRecord.reset();
    bool sawEnd = true;
    std::vector<Record> records = sicfRecords(sim::buildRomImage(full), sawEnd);
    EXPECT_EQ(records.size(), 1u);
    EXPECT_FALSE(sawEnd);
}

// One line of UEFIExtract's report: "Type | Subtype | Base | Size | CRC32 | Name".
struct ReportLine {
    std::string type;
    uint32_t base;
    uint32_t size;
};

std::vector<ReportLine> reportLines(const std::string &report)
{
    std::vector<ReportLine> lines;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '|')) {
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            fields.push_back(cell);
        }
        if (fields.size() < 5 || fields[2] == "Base")
            continue;
        lines.push_back({fields[0], uint32_t(std::stoul(fields[2], nullptr, 16)),
                         uint32_t(std::stoul(fields[3], nullptr, 16))});
    }
    return lines;
}

class UefiExtractTest : public testing::Test {
  protected:
    void SetUp() override
    {
        tool_ = ZL_UEFIEXTRACT_PATH;
        if (!std::filesystem::exists(tool_))
            GTEST_SKIP() << "UEFIExtract (Debian's uefitool-cli) is not at " << tool_;
    }

    // UEFIExtract's messages (it prints one line per problem it finds) and its report.
    std::pair<std::string, std::string> extract(const Bytes &img, const std::string &name)
    {
        const std::filesystem::path file = dir_ / (name + ".bin");
        writeFile(file, std::string(img.begin(), img.end()));
        ToolRun run = runTool(tool_.string(), {file.string(), "report"}, dir_.path());
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const std::filesystem::path report = dir_ / (name + ".bin.report.txt");
        if (!std::filesystem::exists(report)) {
            ADD_FAILURE() << "no report: " << run.out << run.err;
            return {run.out + run.err, ""};
        }
        return {run.out + run.err, readFile(report)};
    }

    std::filesystem::path tool_;
    ScratchFolder dir_{"zlsim-rom"};
};

// The parser finds nothing wrong and sees one volume per volume region, at its offset and with its
// size, and nothing it takes for a volume anywhere else (the filler holds no signature).
TEST_F(UefiExtractTest, ParsesEveryImageWithoutErrorAndListsEveryVolume)
{
    std::set<std::pair<uint32_t, uint32_t>> expected;
    for (const Region &r : kRegions) {
        if (r.volume)
            expected.insert({r.offset, r.size});
    }
    for (const sim::RomVariantName &v : sim::kRomVariantNames) {
        SCOPED_TRACE(v.name);
        auto [messages, report] = extract(image(v.variant), v.name);
        EXPECT_EQ(messages, "");
        std::set<std::pair<uint32_t, uint32_t>> volumes;
        for (const ReportLine &line : reportLines(report)) {
            if (line.type == "Volume")
                volumes.insert({line.base, line.size});
        }
        EXPECT_EQ(volumes, expected);
        // The boot volume ends with the file holding the reset vector, at the top of the flash.
        EXPECT_THAT(report,
                    testing::ContainsRegex("File +\\| Raw +\\| 00FFFFC0 \\| 00000040 .*Volume Top File"));
    }
}

// The same run reports what a broken image gets wrong, so its silence above means something.
TEST_F(UefiExtractTest, ReportsABrokenChecksum)
{
    struct Case {
        const char *what;
        uint32_t offset;
        const char *message;
    };
    const Case cases[] = {
        {"FV_MAIN's header checksum", 0x6E0000 + 50, "checksum"},
        {"an FFS header in FV_BB", 0xF00078 + 16, "checksum"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes img = installed();
        img[c.offset] ^= 0x01;
        auto [messages, report] = extract(img, "broken");
        EXPECT_THAT(messages, testing::HasSubstr(c.message));
    }
}

} // namespace
