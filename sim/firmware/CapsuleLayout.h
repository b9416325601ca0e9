// The BIOS capsule file of this board, as the firmware's secure-flash service receives it and as
// zlcapsule builds it. Little-endian throughout.
//
//   0x0000  EFI_CAPSULE_HEADER
//           0x00 CapsuleGuid 4A3CA68B-7723-48FB-803D-578CC1FEC44D
//           0x10 HeaderSize        0x1000
//           0x14 Flags             (not examined)
//           0x18 CapsuleImageSize  0x1001000: the header and the ROM image, nothing more
//   0x001C  16-bit offset of the ROM image: 0x1000
//   0x0020  signature block
//           0x20 tag "CSIG"
//           0x24 16-bit block version: 1
//           0x26 16-bit scheme: 1 = RSA-3072, PKCS#1 v1.5 signature over a SHA-256 digest
//           0x28 32-bit signature length: 384
//           0x2C 20 bytes reserved, 0
//           0x40 the signature: the RSA value s, big-endian, 384 bytes (to 0x1C0)
//   0x01C0  0 up to the end of the header
//   0x1000  the 16 MiB ROM image, a byte-for-byte picture of the flash
//
// The signature covers the whole capsule except its own 384 bytes: SHA-256 over bytes
// [0, 0x40) followed by bytes [0x1C0, 0x1001000). The capsule header, the ROM offset, the
// signature block's own fields and every byte of the ROM image are thus signed. It sits inside the
// 4 KiB header because the capsule's size is fixed: the update library checks CapsuleImageSize
// against 0x1001000 and uploads exactly that many bytes, so a trailer after the ROM image would
// never reach the firmware. The update library reads only the first 30 bytes of the header.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/core/Endian.h"

namespace sim::capsule {

constexpr std::array<uint8_t, 16> kGuid = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                           0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};
constexpr std::size_t kGuidAt = 0x00;
constexpr std::size_t kHeaderSizeAt = 0x10;
constexpr std::size_t kFlagsAt = 0x14;
constexpr std::size_t kImageSizeAt = 0x18;
constexpr std::size_t kRomOffsetAt = 0x1C;

constexpr uint32_t kHeaderSize = 0x1000;
constexpr uint32_t kRomSize = 0x1000000;
constexpr uint32_t kCapsuleSize = kHeaderSize + kRomSize;

constexpr std::size_t kSignatureTagAt = 0x20;
constexpr std::array<uint8_t, 4> kSignatureTag = {'C', 'S', 'I', 'G'};
constexpr std::size_t kSignatureVersionAt = 0x24;
constexpr std::size_t kSignatureSchemeAt = 0x26;
constexpr std::size_t kSignatureLengthAt = 0x28;
constexpr std::size_t kSignatureAt = 0x40;
constexpr uint16_t kSignatureVersion = 1;
constexpr uint16_t kSchemeRsa3072Pkcs1Sha256 = 1;
constexpr unsigned kRsaBits = 3072;
constexpr uint32_t kSignatureLength = kRsaBits / 8;
constexpr std::size_t kSignatureEnd = kSignatureAt + kSignatureLength;

static_assert(kSignatureEnd <= kHeaderSize, "the signature lies inside the capsule header");

// The unsigned capsule of a ROM image: the header fields above, the signature block left zero, and
// the image after the header (its first kRomSize bytes; a shorter image leaves zeros after it).
inline std::vector<uint8_t> wrapRomImage(std::span<const uint8_t> rom)
{
    std::vector<uint8_t> capsule(kCapsuleSize, 0);
    std::copy(kGuid.begin(), kGuid.end(), capsule.begin() + kGuidAt);
    writeLe32(capsule, kHeaderSizeAt, kHeaderSize);
    writeLe32(capsule, kFlagsAt, 0);
    writeLe32(capsule, kImageSizeAt, kCapsuleSize);
    writeLe16(capsule, kRomOffsetAt, uint16_t(kHeaderSize));
    std::copy_n(rom.begin(), std::min<std::size_t>(rom.size(), kRomSize), capsule.begin() + kHeaderSize);
    return capsule;
}

} // namespace sim::capsule
