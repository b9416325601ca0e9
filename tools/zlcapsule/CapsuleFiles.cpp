/*
 * Writes key files, reads signing keys, wraps ROM images and checks capsule headers, turning
 * failures it detects into ToolErrors worded for the person at the command line. The functions
 * share no state and can be called in any order. The capsule's sizes and field offsets come from
 * sim::capsule, so wrapping and checking follow one layout.
 */
#include "tools/zlcapsule/CapsuleFiles.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "sim/core/Endian.h"
#include "sim/firmware/CapsuleLayout.h"
#include "tools/common/CapsuleSize.h"
#include "tools/common/Files.h"
#include "tools/common/ToolError.h"

namespace zlcapsule {

namespace CapsuleFiles {

namespace c = sim::capsule;

namespace {

} // namespace

// Either the whole text is on disk when this returns, or it throws and removes the file it made.
// An empty text gives an empty file.
void writeSecret(const std::string &path, const std::string &text)
{
    // O_EXCL makes creation fail if the path exists, and mode 0600 limits access to the owner from
    // the moment the file appears.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        throw ToolError(fmt::format("{}: cannot be created: {}{}", path, std::strerror(errno),
                                    errno == EEXIST ? " (a key file is never overwritten)" : ""));
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            // Saved first because close and unlink may change errno. The partial file is removed,
            // or O_EXCL would refuse the next try at this path.
            int saved = errno;
            ::close(fd);
            ::unlink(path.c_str());
            throw ToolError(fmt::format("{}: cannot be written: {}", path, std::strerror(saved)));
        }
        done += std::size_t(n);
    }
    // On the disk before the tool reports the key made.
    if (::fsync(fd) != 0) {
        int saved = errno;
        ::close(fd);
        ::unlink(path.c_str());
        throw ToolError(fmt::format("{}: cannot be written: {}", path, std::strerror(saved)));
    }
    // A delayed write error can still surface at close. The descriptor is not closed again after a
    // failure, as its number may already be in use elsewhere.
    if (::close(fd) != 0) {
        int saved = errno;
        ::unlink(path.c_str());
        throw ToolError(fmt::format("{}: cannot be written: {}", path, std::strerror(saved)));
    }
}

std::vector<uint8_t> wrapRom(const std::vector<uint8_t> &rom)
{
    // Only an image of exactly the flash's size is wrapped; a shorter one is not padded, nor a
    // longer one cut.
    if (rom.size() != c::kRomSize)
        throw ToolError(
            fmt::format("ROM image size not valid: got 0x{:X} bytes but expected 0x{:X} (the whole flash)",
                        rom.size(), c::kRomSize));
    return c::wrapRomImage(rom);
}

void checkCapsuleHeader(const std::vector<uint8_t> &capsule, const std::string &path)
{
    // The size comes first: the reads below use fixed offsets and rely on the buffer being a full
    // capsule long.
    if (capsule.size() != c::kCapsuleSize)
        throw ToolError(CapsuleSize::notValid(path, capsule.size()));
    if (!std::equal(c::kGuid.begin(), c::kGuid.end(), capsule.begin() + c::kGuidAt))
        throw ToolError(fmt::format("{}: not a capsule of this board: the capsule GUID differs", path));
    if (uint32_t got = sim::readLe32(capsule, c::kHeaderSizeAt); got != c::kHeaderSize)
        throw ToolError(fmt::format("{}: header size not valid: got 0x{:X} but expected 0x{:X}", path, got,
                                    c::kHeaderSize));
    if (uint32_t got = sim::readLe32(capsule, c::kImageSizeAt); got != c::kCapsuleSize)
        throw ToolError(fmt::format("{}: capsule image size not valid: got 0x{:X} but expected 0x{:X}", path,
                                    got, c::kCapsuleSize));
    // The offset must equal the header size, meaning the ROM image starts right after the header.
    if (unsigned got = sim::readLe16(capsule, c::kRomOffsetAt); got != c::kHeaderSize)
        throw ToolError(fmt::format("{}: ROM image offset not valid: got 0x{:X} but expected 0x{:X}", path,
                                    got, c::kHeaderSize));
}

sim::CapsuleSigningKey readSigningKey(const std::string &path)
{
    try {
        return sim::CapsuleSigningKey::fromText(Files::readText(path, Files::kKey));
    } catch (const sim::CapsuleKeyError &e) {
        // The path is added here because fromText is given only the file's text and cannot name
        // the file.
        throw ToolError(fmt::format("{}: not a capsule signing key: {}", path, e.what()));
    }
}

} // namespace CapsuleFiles

} // namespace zlcapsule
