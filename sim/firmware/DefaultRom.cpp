#include "sim/firmware/DefaultRom.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "sim/core/Endian.h"

namespace sim {

namespace {

using Bytes = std::vector<uint8_t>;
using GuidBytes = std::array<uint8_t, 16>;

// What sits at a volume's content end, right after its filler files.
enum class Payload { None, SicfBlock, BsaBlock, VersionBlock };

struct VolumePlan {
    const char *region;
    bool extHeader;
    // Region-relative end of the filler files: the payload file's header starts here, and free
    // space follows the last file.
    uint32_t contentEnd;
    Payload payload;
};

// The content ends put the payload files' bodies where the update library expects them (the SICF
// block at 0x564000, the "BSA_" block at 0x6C0000) and leave free space at the end of every volume,
// as a firmware build leaves room for later modules.
constexpr std::array<VolumePlan, 13> kVolumes = {{
    {"NVRAM", false, 0x8000, Payload::None},
    {"NVRAM_BACKUP", false, 0x8000, Payload::None},
    {"FV_BACKUP", false, kSicfBlockOffset - 0x560000 - kFfsHeaderSize, Payload::SicfBlock},
    {"FV_EVENT_LOG", false, 0x2000, Payload::None},
    {"FV_DATA", true, 0xC0000, Payload::None},
    {"FV_US_MAIN", true, kBsaBlockOffset - 0x6A0000 - kFfsHeaderSize, Payload::BsaBlock},
    {"FV_MAIN", true, 0x500000, Payload::None},
    {"FV_US_MR_ROM", true, 0x8000, Payload::None},
    {"FV_BB_AFTER_MEMORY_WRAPPER", true, 0x80000, Payload::None},
    {"FV_FSP_S", true, 0x60000, Payload::None},
    {"FV_FSP_M", true, 0xA0000, Payload::None},
    {"FV_FSP_T", true, 0x8000, Payload::None},
    {"FV_BB", true, kVersionFileOffset - 0xF00000, Payload::VersionBlock},
}};

// Filler files are split at this size, as a volume holds many modules rather than one.
constexpr uint32_t kFillerFileMax = 0x100000;
constexpr uint32_t kFileAlignment = 8;
constexpr uint8_t kFvRevisionValue = 2;
constexpr uint8_t kGenerations = 0x80;

// File and volume names: a fixed GUID whose first 32-bit group carries the region's table index and
// the file's number in its volume, so that every name in the image is distinct.
constexpr GuidBytes kFillerFileName = {0x00, 0x00, 0x4C, 0x5A, 0xF3, 0xE1, 0x6A, 0x4B,
                                       0x8D, 0x2C, 0x71, 0xA9, 0xC0, 0x5E, 0x3B, 0x48};
constexpr GuidBytes kVolumeName = {0x00, 0xF0, 0x4C, 0x5A, 0x7D, 0x2B, 0x19, 0x4C,
                                   0xA6, 0xE3, 0x5D, 0x80, 0xB9, 0x4F, 0x1C, 0x27};
constexpr GuidBytes kSicfFileName = {0x6B, 0x1E, 0x52, 0x3D, 0x94, 0xC7, 0x4F, 0x4E,
                                     0xB1, 0x0A, 0x2E, 0x68, 0xD7, 0x35, 0x9C, 0x41};
constexpr GuidBytes kBsaFileName = {0xE2, 0x47, 0x9A, 0x81, 0x3C, 0x5B, 0x6D, 0x42,
                                    0x86, 0xF1, 0x0B, 0xD4, 0x27, 0x9E, 0x63, 0x5C};
// EFI_FFS_VOLUME_TOP_FILE_GUID 1BA0062E-C779-4582-8566-336AE8F78F09: the file that ends the boot
// volume at the top of the flash, holding the reset vector.
constexpr GuidBytes kVolumeTopFileName = {0x2E, 0x06, 0xA0, 0x1B, 0x79, 0xC7, 0x82, 0x45,
                                          0x85, 0x66, 0x33, 0x6A, 0xE8, 0xF7, 0x8F, 0x09};
// Its body: the processor starts 16 bytes below 4 GiB with "nop; nop; jmp" back to the body's start,
// which halts ("cli; hlt; jmp back to the hlt"). The simulated board runs no firmware code; these
// are the bytes a disassembler or a firmware parser expects to find there.
constexpr std::array<uint8_t, 40> kVolumeTopFileBody = {
    0xFA, 0xF4, 0xEB, 0xFD, 0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0,    0,    0,    0,    0x90, 0x90, 0xE9, 0xE3, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

struct Span {
    uint32_t first;
    uint32_t end;
};

void putBytes(Bytes &b, std::size_t at, std::span<const uint8_t> bytes)
{
    std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at));
}

GuidBytes numberedGuid(const GuidBytes &base, std::size_t regionIndex, std::size_t number)
{
    GuidBytes g = base;
    g[0] = uint8_t(number);
    g[1] = uint8_t(g[1] | regionIndex);
    return g;
}

const VolumePlan *volumePlan(std::string_view region)
{
    for (const VolumePlan &v : kVolumes) {
        if (region == v.region)
            return &v;
    }
    return nullptr;
}

uint32_t firstFileOffset(const VolumePlan &plan)
{
    return plan.extHeader ? alignUp(kFvExtHeaderOffsetValue + kFvExtHeaderSizeValue, kFileAlignment)
                          : kFvHeaderLengthValue;
}

// A volume's filler files, as flash spans of [header, end).
std::vector<Span> fillerFiles(const VolumePlan &plan)
{
    const RomRegion &region = romRegion(plan.region);
    std::vector<Span> files;
    for (uint32_t at = firstFileOffset(plan); at < plan.contentEnd;) {
        uint32_t end = std::min(plan.contentEnd, at + kFillerFileMax);
        files.push_back({region.offset + at, region.offset + end});
        at = end;
    }
    return files;
}

// Every byte of filler in the image: the non-volume regions whole, and the filler files' bodies.
const std::vector<Span> &fillerSpans()
{
    static const std::vector<Span> spans = [] {
        std::vector<Span> s;
        for (const RomRegion &region : kRomRegions) {
            if (!region.volume)
                s.push_back({region.offset, region.offset + region.size});
        }
        for (const VolumePlan &plan : kVolumes) {
            for (const Span &file : fillerFiles(plan))
                s.push_back({file.first + uint32_t(kFfsHeaderSize), file.end});
        }
        std::sort(s.begin(), s.end(), [](const Span &a, const Span &b) { return a.first < b.first; });
        return s;
    }();
    return spans;
}

void writeFfsHeader(Bytes &image, uint32_t at, const GuidBytes &name, uint8_t type, uint32_t length)
{
    if (length > 0xFFFFFF || length < kFfsHeaderSize)
        throw std::logic_error(fmt::format("FFS file length not valid: 0x{:x}", length));
    putBytes(image, at, name);
    image[at + kFfsHeaderChecksum] = 0;
    image[at + kFfsFileChecksum] = 0;
    image[at + kFfsType] = type;
    image[at + kFfsAttributes] = 0;
    image[at + kFfsSize] = uint8_t(length);
    image[at + kFfsSize + 1] = uint8_t(length >> 8);
    image[at + kFfsSize + 2] = uint8_t(length >> 16);
    image[at + kFfsState] = 0;
    // The header checksum makes the header sum to zero with the file checksum and the state
    // taken as zero.
    uint8_t sum = 0;
    for (std::size_t i = 0; i < kFfsHeaderSize; i++)
        sum = uint8_t(sum + image[at + i]);
    image[at + kFfsHeaderChecksum] = uint8_t(-sum);
    image[at + kFfsFileChecksum] = kFfsFixedChecksum;
    image[at + kFfsState] = kFfsStateValid;
}

void writeVolumeHeader(Bytes &image, const RomRegion &region, std::size_t regionIndex, const VolumePlan &plan)
{
    const uint32_t base = region.offset;
    std::fill_n(image.begin() + base, 16, uint8_t(0));
    putBytes(image, base + kFvFileSystemGuid, kFfs2FileSystemGuid);
    writeLe64(image, base + kFvLength, region.size);
    writeLe32(image, base + kFvSignature, kFvSignatureValue);
    writeLe32(image, base + kFvAttributes, kFvAttributesValue);
    writeLe16(image, base + kFvHeaderLength, uint16_t(kFvHeaderLengthValue));
    writeLe16(image, base + kFvChecksum, 0);
    writeLe16(image, base + kFvExtHeaderOffset, uint16_t(plan.extHeader ? kFvExtHeaderOffsetValue : 0));
    image[base + kFvRevision - 1] = 0; // Reserved
    image[base + kFvRevision] = kFvRevisionValue;
    // One run of 4 KiB blocks, the flash's erase unit, and the terminating empty entry.
    writeLe32(image, base + kFvBlockMap, region.size / kRomBlockSize);
    writeLe32(image, base + kFvBlockMap + 4, kRomBlockSize);
    writeLe32(image, base + kFvBlockMap + 8, 0);
    writeLe32(image, base + kFvBlockMap + 12, 0);
    uint16_t sum = 0;
    for (std::size_t i = 0; i < kFvHeaderLengthValue; i += 2)
        sum = uint16_t(sum + (image[base + i] | image[base + i + 1] << 8));
    writeLe16(image, base + kFvChecksum, uint16_t(-sum));

    if (plan.extHeader) {
        const uint32_t pad = base + kFvHeaderLengthValue;
        writeFfsHeader(image, pad, GuidBytes{}, kFfsTypePad, kFfsHeaderSize + kFvExtHeaderSizeValue);
        putBytes(image, pad + kFfsHeaderSize, numberedGuid(kVolumeName, regionIndex, 0));
        writeLe32(image, pad + kFfsHeaderSize + 16, kFvExtHeaderSizeValue);
    }
}

void putText(Bytes &image, std::size_t at, std::size_t fieldSize, const std::string &text, const char *what)
{
    if (text.size() >= fieldSize || text.find('\0') != std::string::npos)
        throw std::invalid_argument(
            fmt::format("{} \"{}\" does not fit its {}-byte field with its NUL", what, text, fieldSize));
    std::copy(text.begin(), text.end(), image.begin() + std::ptrdiff_t(at));
}

// The version block's file, then the volume top file at the very end of the flash with a pad file
// filling the space between them, as a firmware build fills the boot volume up to its top file.
void writeVersionBlock(Bytes &image, const RomOptions &options)
{
    const uint32_t at = kVersionBlockOffset;
    const uint32_t fileEnd = kVersionBlockOffset + uint32_t(kVersionBlockSize);
    const uint32_t top = kRomSize - uint32_t(kFfsHeaderSize + kVolumeTopFileBody.size());
    const uint32_t pad = alignUp(fileEnd, kFileAlignment);
    writeFfsHeader(image, kVersionFileOffset, kVersionMarkerGuid, kFfsTypeRaw, fileEnd - kVersionFileOffset);
    writeFfsHeader(image, pad, GuidBytes{}, kFfsTypePad, top - pad);
    writeFfsHeader(image, top, kVolumeTopFileName, kFfsTypeRaw, kRomSize - top);
    putBytes(image, top + kFfsHeaderSize, kVolumeTopFileBody);

    std::fill_n(image.begin() + at, kVersionBlockSize, uint8_t(0));
    std::memcpy(image.data() + at, "$BOOTEFI$", 9);
    image[at + kVersionRefusesUpdate] = options.refusesUpdate ? 1 : 0;
    putText(image, at + kVersionModel, kVersionModelSize, options.model, "model identifier");
    putText(image, at + kVersionCustomer, kVersionCustomerSize, options.customer, "customer");
    if (options.projectCode.size() != kVersionProjectCodeSize)
        throw std::invalid_argument(
            fmt::format("project code \"{}\" not valid: got {} characters but expected {}",
                        options.projectCode, options.projectCode.size(), kVersionProjectCodeSize));
    std::copy(options.projectCode.begin(), options.projectCode.end(),
              image.begin() + at + kVersionProjectCode);
    putText(image, at + kVersionBiosVersion, kVersionBiosVersionSize, options.biosVersion, "BIOS version");
    putText(image, at + kVersionReleaseDate, kVersionReleaseDateSize, options.releaseDate, "release date");
}

void writeSicfBlock(Bytes &image, const RomOptions &options)
{
    writeFfsHeader(image, kSicfBlockOffset - kFfsHeaderSize, kSicfFileName, kFfsTypeRaw,
                   kFfsHeaderSize + kSicfBlockSize);
    Bytes block(kSicfBlockSize, 0xFF);
    writeLe32(block, 0, kSicfHeaderSignature);
    writeLe32(block, 4, kSicfHeaderRevision);
    std::size_t at = kSicfHeaderSize;
    auto append = [&](uint32_t tag, const std::vector<uint8_t> &payload) {
        std::size_t padded = alignUp(uint32_t(payload.size()), 4);
        if (payload.size() > kSicfBlockSize || at + 8 + padded > kSicfBlockSize)
            throw std::invalid_argument(
                fmt::format("SICF records do not fit the 0x{:x}-byte block", kSicfBlockSize));
        writeLe32(block, at, tag);
        writeLe32(block, at + 4, uint32_t(payload.size()));
        std::fill_n(block.begin() + std::ptrdiff_t(at + 8), padded, uint8_t(0));
        putBytes(block, at + 8, payload);
        at += 8 + padded;
    };
    for (const SicfRecord &record : options.boardRecords) {
        if (record.tag == kSicfRecordTag || record.tag == kSicfEndTag)
            throw std::invalid_argument(fmt::format("board record tag not valid: 0x{:08x}", record.tag));
        append(record.tag, record.payload);
    }
    if (options.sicfRecord)
        append(kSicfRecordTag, *options.sicfRecord);
    putBytes(image, kSicfBlockOffset, block);
}

void writeBsaBlock(Bytes &image, const RomOptions &options)
{
    const RomRegion &region = romRegion("FV_US_MAIN");
    const uint64_t end = uint64_t(kBsaBlockOffset) + kBsaHeaderSize + options.bsaData.size();
    if (end > region.offset + region.size)
        throw std::invalid_argument(
            fmt::format("board data of 0x{:x} bytes does not fit FV_US_MAIN", options.bsaData.size()));
    writeFfsHeader(image, kBsaBlockOffset - kFfsHeaderSize, kBsaFileName, kFfsTypeRaw,
                   uint32_t(kFfsHeaderSize + kBsaHeaderSize + options.bsaData.size()));
    writeLe32(image, kBsaBlockOffset, kBsaTag);
    writeLe32(image, kBsaBlockOffset + 4, uint32_t(options.bsaData.size()));
    putBytes(image, kBsaBlockOffset + kBsaHeaderSize, options.bsaData);
}

void writeFiller(Bytes &image, const Span &span, const RomOptions &options)
{
    for (uint32_t block = span.first / kRomBlockSize * kRomBlockSize; block < span.end;
         block += kRomBlockSize) {
        bool changed = std::find(options.changedBlocks.begin(), options.changedBlocks.end(), block) !=
                       options.changedBlocks.end();
        auto pattern =
            romFillerPattern(block, uint8_t((options.fillerGeneration + (changed ? 1 : 0)) % kGenerations));
        for (uint32_t at = std::max(block, span.first); at < std::min(block + kRomBlockSize, span.end); at++)
            image[at] = pattern[at % pattern.size()];
    }
}

void checkOptions(const RomOptions &options)
{
    if (options.fillerGeneration >= kGenerations)
        throw std::invalid_argument(fmt::format("filler generation not valid: got {} but expected below {}",
                                                options.fillerGeneration, kGenerations));
    for (uint32_t block : options.changedBlocks) {
        if (!isRomFillerBlock(block))
            throw std::invalid_argument(
                fmt::format("changed block 0x{:x} is not a 4 KiB block of filler", block));
    }
}

// Board data as a board's manufacturing leaves it: a stream derived from a seed, so that two boards'
// data differ in every byte.
Bytes boardData(uint8_t seed)
{
    Bytes data(kBsaDataSize);
    for (std::size_t i = 0; i < data.size(); i++)
        data[i] = uint8_t(i * 0x1D + seed) ^ uint8_t(i >> 5);
    return data;
}

Bytes textPayload(std::string_view text)
{
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}

constexpr uint32_t tag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

} // namespace

const RomRegion &romRegion(std::string_view name)
{
    for (const RomRegion &region : kRomRegions) {
        if (name == region.name)
            return region;
    }
    throw std::out_of_range(fmt::format("no flash region \"{}\"", name));
}

std::size_t romRegionIndexAt(uint32_t offset)
{
    for (std::size_t i = 0; i < kRomRegions.size(); i++) {
        if (offset >= kRomRegions[i].offset && offset - kRomRegions[i].offset < kRomRegions[i].size)
            return i;
    }
    throw std::out_of_range(
        fmt::format("flash offset 0x{:x} is beyond the 0x{:x}-byte flash", offset, kRomSize));
}

std::array<uint8_t, 8> romFillerPattern(uint32_t blockOffset, uint8_t generation)
{
    const uint8_t region = uint8_t(romRegionIndexAt(blockOffset));
    return {uint8_t(blockOffset),
            uint8_t(blockOffset >> 8),
            uint8_t(blockOffset >> 16),
            uint8_t(blockOffset >> 24),
            0,
            uint8_t(0xA0 + region),
            0,
            uint8_t(0x80 + generation % kGenerations)};
}

bool isRomFillerBlock(uint32_t blockOffset)
{
    if (blockOffset % kRomBlockSize != 0 || blockOffset >= kRomSize)
        return false;
    for (const Span &span : fillerSpans()) {
        if (blockOffset >= span.first && blockOffset + kRomBlockSize <= span.end)
            return true;
    }
    return false;
}

std::optional<RomVariant> parseRomVariant(std::string_view name)
{
    for (const RomVariantName &v : kRomVariantNames) {
        if (name == v.name)
            return v.variant;
    }
    return std::nullopt;
}

RomOptions romOptions(RomVariant variant)
{
    RomOptions o;
    o.biosVersion = "1.20";
    o.releaseDate = "01/16/2023";
    if (variant == RomVariant::Installed) {
        // The board's own records, written at manufacturing: serial number, LAN MAC address and
        // system UUID.
        o.boardRecords = {
            {tag("SSN_"), textPayload("K580UN-2301-004217")},
            {tag("MAC_"), {0x00, 0xE0, 0x4C, 0x68, 0x1A, 0x5E}},
            {tag("UUID"),
             {0x3F, 0x92, 0x5C, 0x10, 0x8B, 0x47, 0x4D, 0x21, 0xA6, 0x0E, 0x7C, 0x53, 0x19, 0xD4, 0x88,
              0x2B}},
        };
        o.bsaData = boardData(0x42);
    } else {
        // A capsule carries the factory's placeholders, which an update must not write over the
        // board's own.
        o.boardRecords = {
            {tag("SSN_"), textPayload("Default string")},
            {tag("MAC_"), {0, 0, 0, 0, 0, 0}},
            {tag("UUID"), std::vector<uint8_t>(16, 0)},
        };
        o.bsaData = std::vector<uint8_t>(kBsaDataSize, 0);
    }
    switch (variant) {
    case RomVariant::Installed:
    case RomVariant::Capsule:
        break;
    case RomVariant::Newer:
        o.biosVersion = "1.30";
        o.releaseDate = "03/20/2023";
        break;
    case RomVariant::ChangedBlock:
        o.changedBlocks = {kFvMainChangedBlock};
        break;
    case RomVariant::DifferentEverywhere:
        o.fillerGeneration = 1;
        break;
    case RomVariant::NoSicfRecord:
        break;
    }
    if (variant != RomVariant::NoSicfRecord)
        o.sicfRecord = textPayload(o.projectCode + " " + o.biosVersion);
    return o;
}

std::vector<uint8_t> buildRomImage(const RomOptions &options)
{
    checkOptions(options);
    Bytes image(kRomSize, 0xFF);
    for (const Span &span : fillerSpans())
        writeFiller(image, span, options);
    for (std::size_t i = 0; i < kRomRegions.size(); i++) {
        const RomRegion &region = kRomRegions[i];
        if (!region.volume)
            continue;
        const VolumePlan *plan = volumePlan(region.name);
        if (plan == nullptr)
            throw std::logic_error(fmt::format("no volume layout for region {}", region.name));
        writeVolumeHeader(image, region, i, *plan);
        std::size_t number = 1;
        for (const Span &file : fillerFiles(*plan))
            writeFfsHeader(image, file.first, numberedGuid(kFillerFileName, i, number++), kFfsTypeRaw,
                           file.end - file.first);
        switch (plan->payload) {
        case Payload::None:
            break;
        case Payload::SicfBlock:
            writeSicfBlock(image, options);
            break;
        case Payload::BsaBlock:
            writeBsaBlock(image, options);
            break;
        case Payload::VersionBlock:
            writeVersionBlock(image, options);
            break;
        }
    }
    return image;
}

std::vector<uint8_t> buildDefaultRomImage()
{
    // Every board built from a profile with the default image takes a copy; building it once keeps
    // board construction quick.
    static const std::vector<uint8_t> image = buildRomImage(romOptions(RomVariant::Installed));
    return image;
}

} // namespace sim
