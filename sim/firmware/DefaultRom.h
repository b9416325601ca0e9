// The board's firmware image: a 16 MiB picture of the SPI flash, offset X in the image being offset X
// in the flash, laid out in the board's fifteen flash regions. It is what the simulated flash holds
// unless the profile names another image, and what the capsule tool wraps for updates.
//
// Every region but "ME" and "IGD" holds one PI firmware volume spanning the whole region: an
// EFI_FIRMWARE_VOLUME_HEADER ("_FVH", FFS2 file system, 4 KiB blocks, erase polarity 1, a valid
// header checksum), on the code and data volumes from FV_DATA on an extended header kept in a pad
// file right after the header as EDK2 builds them (the NVRAM, backup and event-log volumes have
// none), then FFS files and free space (0xFF) up to the volume's end; FV_BB instead ends with a pad
// file and the volume top file holding the reset vector at the top of the flash. Three files carry
// what the update library reads or carries over:
//   - FV_BB: a raw file named by the version-block marker GUID whose body is the 157-byte
//     "$BOOTEFI$" version block with the board identity, the BIOS version and its release date;
//   - FV_BACKUP: a raw file whose body is the 16 KiB SICF block at 0x564000: an 8-byte header,
//     the board's records, the image's "SICF" record, and erased flash after the last record;
//   - FV_US_MAIN: a raw file whose body is the "BSA_" block with the board data an update keeps.
// Everything else in the files, and the whole of "ME" and "IGD" (the flash descriptor, management
// engine and graphics data a real part holds there, which nothing in the system reads), is filler
// that names its place:
// each 4 KiB block repeats an 8-byte pattern made of the block's flash offset, its region's table
// index and a generation (romFillerPattern). Images built with other options differ from the
// default only in the blocks the options touch, so tests can say which blocks an update must write.
//
// Any three consecutive bytes of filler hold a zero byte, and every signature the update library or
// a firmware parser looks for ("_FVH", "BSA_", "SICF", "$BOOTEFI$", the marker GUID) is a run of
// non-zero bytes longer than that, so none can be found in filler by accident.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

inline constexpr uint32_t kRomSize = 0x1000000;
inline constexpr uint32_t kRomBlockSize = 0x1000;

struct RomRegion {
    const char *name;
    uint32_t offset;
    uint32_t size;
    bool volume; // holds a firmware volume spanning the region
};

// The board's flash regions, tiling the flash from 0 to kRomSize in this order.
inline constexpr std::array<RomRegion, 15> kRomRegions = {{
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
}};

// The region of that exact name; std::out_of_range when the table has none.
const RomRegion &romRegion(std::string_view name);
// The table index of the region holding a flash offset below kRomSize.
std::size_t romRegionIndexAt(uint32_t offset);

// Firmware volume header (EFI_FIRMWARE_VOLUME_HEADER) fields, from the volume's start.
inline constexpr std::size_t kFvFileSystemGuid = 16;
inline constexpr std::size_t kFvLength = 32;
inline constexpr std::size_t kFvSignature = 40;
inline constexpr std::size_t kFvAttributes = 44;
inline constexpr std::size_t kFvHeaderLength = 48;
inline constexpr std::size_t kFvChecksum = 50;
inline constexpr std::size_t kFvExtHeaderOffset = 52;
inline constexpr std::size_t kFvRevision = 55;
inline constexpr std::size_t kFvBlockMap = 56;
inline constexpr uint32_t kFvSignatureValue = 0x4856465F; // "_FVH"
// EDK2's attribute set for a memory-mapped, readable and writable volume with erase polarity 1
// (erased flash reads 0xFF) and 16-byte alignment.
inline constexpr uint32_t kFvAttributesValue = 0x0004FEFF;
inline constexpr uint32_t kFvHeaderLengthValue = 0x48; // 56 bytes and a two-entry block map
// The extended header sits in the body of a pad file right after the header.
inline constexpr uint32_t kFvExtHeaderOffsetValue = 0x60;
inline constexpr uint32_t kFvExtHeaderSizeValue = 0x14; // FvName and ExtHeaderSize, no entries
// EFI_FIRMWARE_FILE_SYSTEM2_GUID 8C8CE578-8A3D-4F1C-9935-896185C32DD3 in its memory form.
inline constexpr std::array<uint8_t, 16> kFfs2FileSystemGuid = {
    0x78, 0xE5, 0x8C, 0x8C, 0x3D, 0x8A, 0x1C, 0x4F, 0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3};

// FFS file header (EFI_FFS_FILE_HEADER), 24 bytes; files start 8-byte aligned within a volume.
inline constexpr std::size_t kFfsHeaderSize = 24;
inline constexpr std::size_t kFfsHeaderChecksum = 16;
inline constexpr std::size_t kFfsFileChecksum = 17;
inline constexpr std::size_t kFfsType = 18;
inline constexpr std::size_t kFfsAttributes = 19;
inline constexpr std::size_t kFfsSize = 20; // 24-bit length, header included
inline constexpr std::size_t kFfsState = 23;
inline constexpr uint8_t kFfsTypeRaw = 0x01;
inline constexpr uint8_t kFfsTypePad = 0xF0;
// Without FFS_ATTRIB_CHECKSUM the file checksum byte holds FFS_FIXED_CHECKSUM.
inline constexpr uint8_t kFfsFixedChecksum = 0xAA;
// Header construction, header valid and data valid, inverted for erase polarity 1.
inline constexpr uint8_t kFfsStateValid = 0xF8;

// The version block, found by its marker GUID (the name of the file holding it) and the text
// "$BOOTEFI$" after it in FV_BB. Offsets within the block.
inline constexpr uint32_t kVersionFileOffset = 0xFC0000; // the marker GUID
inline constexpr uint32_t kVersionBlockOffset = kVersionFileOffset + kFfsHeaderSize;
inline constexpr std::size_t kVersionBlockSize = 157;
inline constexpr std::size_t kVersionRefusesUpdate = 11;
inline constexpr std::size_t kVersionModel = 14;
inline constexpr std::size_t kVersionModelSize = 60;
inline constexpr std::size_t kVersionCustomer = 74;
inline constexpr std::size_t kVersionCustomerSize = 32;
inline constexpr std::size_t kVersionProjectCode = 106;
inline constexpr std::size_t kVersionProjectCodeSize = 5;
inline constexpr std::size_t kVersionBiosVersion = 112;
inline constexpr std::size_t kVersionBiosVersionSize = 16;
inline constexpr std::size_t kVersionReleaseDate = 128;
inline constexpr std::size_t kVersionReleaseDateSize = 11; // "MM/DD/YYYY" and its NUL
// 4CC14F19-C626-4AB6-9DEA-CA6C01FD10CD in its memory form.
inline constexpr std::array<uint8_t, 16> kVersionMarkerGuid = {
    0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A, 0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};

// The board's identity as the update library checks it.
inline constexpr const char *kRomModel = "MXR-STUDIO-K580-ULTRA-NET";
inline constexpr const char *kRomCustomer = "ZELK";
inline constexpr const char *kRomProjectCode = "K7731";

// The SICF block in FV_BACKUP: header, then records of a 32-bit tag, a 32-bit payload length and
// the payload padded with zero bytes to a multiple of 4; a tag of 0xFFFFFFFF (erased) ends them.
inline constexpr uint32_t kSicfBlockOffset = 0x564000;
inline constexpr uint32_t kSicfBlockSize = 0x4000;
inline constexpr std::size_t kSicfHeaderSize = 8;
inline constexpr uint32_t kSicfHeaderSignature = 0x43495324; // "$SIC"
inline constexpr uint32_t kSicfHeaderRevision = 1;
inline constexpr uint32_t kSicfRecordTag = 0x46434953; // "SICF": the record that belongs to the image
inline constexpr uint32_t kSicfEndTag = 0xFFFFFFFF;

// The "BSA_" block in FV_US_MAIN: "BSA_", a 32-bit length, the board data.
inline constexpr uint32_t kBsaBlockOffset = 0x6C0000;
inline constexpr uint32_t kBsaTag = 0x5F415342; // "BSA_"
inline constexpr std::size_t kBsaHeaderSize = 8;
inline constexpr std::size_t kBsaDataSize = 0x200; // the length the default images use

// A filler block inside FV_MAIN, the one the changed-block variant changes.
inline constexpr uint32_t kFvMainChangedBlock = 0x960000;

struct SicfRecord {
    uint32_t tag;
    std::vector<uint8_t> payload;
};

struct RomOptions {
    // Version block identity and version texts.
    std::string model = kRomModel;
    std::string customer = kRomCustomer;
    std::string projectCode = kRomProjectCode; // exactly kVersionProjectCodeSize characters
    std::string biosVersion;
    std::string releaseDate;
    bool refusesUpdate = false; // version block byte 11
    // The board's own records of the SICF block, in order, and the payload of the image's "SICF"
    // record after them (none: the block holds board records only).
    std::vector<SicfRecord> boardRecords;
    std::optional<std::vector<uint8_t>> sicfRecord;
    std::vector<uint8_t> bsaData;
    // Filler generation of every block (0-127), and the 4 KiB filler blocks (flash offsets) that
    // take the next generation instead.
    uint8_t fillerGeneration = 0;
    std::vector<uint32_t> changedBlocks;
};

// The images the simulator and the tests use.
enum class RomVariant {
    Installed,           // the board's firmware with the board's own records and data
    Capsule,             // the same firmware as a capsule ships it: factory records and data
    Newer,               // the capsule of a newer BIOS version
    ChangedBlock,        // the capsule with kFvMainChangedBlock changed
    DifferentEverywhere, // the capsule with every filler block changed
    NoSicfRecord,        // the capsule whose SICF block holds no "SICF" record
};

struct RomVariantName {
    RomVariant variant;
    const char *name;
    const char *description;
};
inline constexpr std::array<RomVariantName, 6> kRomVariantNames = {{
    {RomVariant::Installed, "installed", "the board's installed firmware (the default flash image)"},
    {RomVariant::Capsule, "capsule", "the same firmware with factory board records and data"},
    {RomVariant::Newer, "newer", "a newer BIOS version with factory board records and data"},
    {RomVariant::ChangedBlock, "changed-block", "the capsule image with one block of FV_MAIN changed"},
    {RomVariant::DifferentEverywhere, "different-everywhere",
     "the capsule image with every filler block changed"},
    {RomVariant::NoSicfRecord, "no-sicf-record", "the capsule image without a \"SICF\" record"},
}};
std::optional<RomVariant> parseRomVariant(std::string_view name);

RomOptions romOptions(RomVariant variant);

// std::invalid_argument when a text does not fit its field, the records or the board data do not
// fit their block, or a changed block is not a 4 KiB block wholly of filler.
std::vector<uint8_t> buildRomImage(const RomOptions &options);
// The Installed variant.
std::vector<uint8_t> buildDefaultRomImage();

// The 8 bytes repeated through the filler block at `blockOffset` (a multiple of kRomBlockSize):
// the block's offset as a little-endian 32-bit number, 0, 0xA0 + its region's table index, 0 and
// 0x80 + the generation.
std::array<uint8_t, 8> romFillerPattern(uint32_t blockOffset, uint8_t generation);
// Whether the 4 KiB block at that offset is filler from its first byte to its last.
bool isRomFillerBlock(uint32_t blockOffset);

} // namespace sim
