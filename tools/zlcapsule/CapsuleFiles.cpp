#include "tools/zlcapsule/CapsuleFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "sim/firmware/CapsuleLayout.h"
#include "tools/common/ToolError.h"

namespace CapsuleFiles {

namespace c = sim::capsule;

namespace {

uint32_t get32(const std::vector<uint8_t> &b, std::size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Removes the temporary of a write that failed, so that the failed run leaves only the old file (or
// none) behind; the failure reported is the write's, not the removal's.
[[noreturn]] void discardTemporary(const std::string &temporary, const std::string &message)
{
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw ToolError(message);
}

void writeThroughTemporary(const std::string &path, const void *data, std::size_t size)
{
    std::string temporary = temporaryOf(path);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            throw ToolError(fmt::format("{}: cannot be written: {}", temporary, std::strerror(errno)));
        out.write(static_cast<const char *>(data), std::streamsize(size));
        out.close();
        if (!out)
            discardTemporary(temporary,
                             fmt::format("{}: cannot be written: {}", temporary, std::strerror(errno)));
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error)
        discardTemporary(temporary, fmt::format("{}: cannot be replaced: {}", path, error.message()));
}

} // namespace

std::string temporaryOf(const std::string &path)
{
    return path + ".tmp";
}

std::vector<uint8_t> read(const std::string &path)
{
    // A directory opens as a file would and fails only at the first read.
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw ToolError(fmt::format("{}: cannot be read: it is a directory", path));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ToolError(fmt::format("{}: cannot be read: {}", path, std::strerror(errno)));
    // A read that fails throws out of the stream buffer with a message that names no file.
    try {
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure &e) {
        throw ToolError(fmt::format("{}: cannot be read: {}", path, e.code().message()));
    }
}

std::string readText(const std::string &path)
{
    std::vector<uint8_t> bytes = read(path);
    return std::string(bytes.begin(), bytes.end());
}

void write(const std::string &path, const std::vector<uint8_t> &bytes)
{
    writeThroughTemporary(path, bytes.data(), bytes.size());
}

void writeText(const std::string &path, const std::string &text)
{
    writeThroughTemporary(path, text.data(), text.size());
}

void writeSecret(const std::string &path, const std::string &text)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        throw ToolError(fmt::format("{}: cannot be created: {}{}", path, std::strerror(errno),
                                    errno == EEXIST ? " (a key file is never overwritten)" : ""));
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            int saved = errno;
            ::close(fd);
            ::unlink(path.c_str());
            throw ToolError(fmt::format("{}: cannot be written: {}", path, std::strerror(saved)));
        }
        done += std::size_t(n);
    }
    if (::close(fd) != 0) {
        int saved = errno;
        ::unlink(path.c_str());
        throw ToolError(fmt::format("{}: cannot be written: {}", path, std::strerror(saved)));
    }
}

std::vector<uint8_t> wrapRom(const std::vector<uint8_t> &rom)
{
    if (rom.size() != c::kRomSize)
        throw ToolError(
            fmt::format("ROM image size not valid: got 0x{:X} bytes but expected 0x{:X} (the whole flash)",
                        rom.size(), c::kRomSize));
    return c::wrapRomImage(rom);
}

void checkCapsuleHeader(const std::vector<uint8_t> &capsule, const std::string &path)
{
    if (capsule.size() != c::kCapsuleSize)
        throw ToolError(fmt::format("{}: capsule size not valid: got 0x{:X} bytes but expected 0x{:X}", path,
                                    capsule.size(), c::kCapsuleSize));
    if (!std::equal(c::kGuid.begin(), c::kGuid.end(), capsule.begin() + c::kGuidAt))
        throw ToolError(fmt::format("{}: not a capsule of this board: the capsule GUID differs", path));
    if (uint32_t got = get32(capsule, c::kHeaderSizeAt); got != c::kHeaderSize)
        throw ToolError(fmt::format("{}: header size not valid: got 0x{:X} but expected 0x{:X}", path, got,
                                    c::kHeaderSize));
    if (uint32_t got = get32(capsule, c::kImageSizeAt); got != c::kCapsuleSize)
        throw ToolError(fmt::format("{}: capsule image size not valid: got 0x{:X} but expected 0x{:X}", path,
                                    got, c::kCapsuleSize));
    if (unsigned got = capsule[c::kRomOffsetAt] | capsule[c::kRomOffsetAt + 1] << 8; got != c::kHeaderSize)
        throw ToolError(fmt::format("{}: ROM image offset not valid: got 0x{:X} but expected 0x{:X}", path,
                                    got, c::kHeaderSize));
}

sim::CapsuleSigningKey readSigningKey(const std::string &path)
{
    try {
        return sim::CapsuleSigningKey::fromText(readText(path));
    } catch (const sim::CapsuleKeyError &e) {
        throw ToolError(fmt::format("{}: not a capsule signing key: {}", path, e.what()));
    }
}

} // namespace CapsuleFiles
