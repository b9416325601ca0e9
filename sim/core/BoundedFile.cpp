#include "sim/core/BoundedFile.h"

#include "sim/core/FileError.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>

#include <cwctype>
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sim {

namespace {

namespace fs = std::filesystem;

// The read grows the buffer in steps of this size, so that a file is never read in one request
// sized from what the file system reported.
constexpr std::size_t kChunk = std::size_t(1) << 16;

[[noreturn]] void refuse(const fs::path &path, const std::string &reason)
{
    throw FileError(fmt::format("{}: cannot be read: {}", path.string(), reason));
}

// `size` is the file's size when it is known (0 when it is not).
[[noreturn]] void refuseSize(const fs::path &path, uint64_t size, uint64_t limit, const std::string &what)
{
    const std::string found =
        size != 0 ? fmt::format("it is 0x{:X} bytes", size) : std::string("it is larger");
    refuse(path, fmt::format("{}, over {}, the most {} can be", found, sizeText(limit), what));
}

} // namespace

std::string fileTypeText(fs::file_type type)
{
    switch (type) {
    case fs::file_type::directory:
        return "it is a directory";
    case fs::file_type::character:
        return "it is a character device";
    case fs::file_type::block:
        return "it is a block device";
    case fs::file_type::fifo:
        return "it is a FIFO";
    case fs::file_type::socket:
        return "it is a socket";
    default:
        return "it is not a regular file";
    }
}

namespace {

#if !defined(_WIN32)

fs::file_type typeOf(mode_t mode)
{
    if (S_ISREG(mode))
        return fs::file_type::regular;
    if (S_ISDIR(mode))
        return fs::file_type::directory;
    if (S_ISCHR(mode))
        return fs::file_type::character;
    if (S_ISBLK(mode))
        return fs::file_type::block;
    if (S_ISFIFO(mode))
        return fs::file_type::fifo;
    if (S_ISSOCK(mode))
        return fs::file_type::socket;
    return fs::file_type::unknown;
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

#endif

} // namespace

#if defined(_WIN32)
bool namesDevice(const fs::path &path)
{
    // A file's full path lies in a folder; a device's is \\.\NAME, whatever folder the name was given in.
    const std::wstring name = path.wstring();
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(name.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (length == 0)
            return false;
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    if (full.rfind(L"\\\\.\\", 0) != 0)
        return false;
    // \\.\C:\folder\file is a file's path through the device namespace.
    const bool drivePath = full.size() >= 7 && std::iswalpha(full[4]) && full[5] == L':' && full[6] == L'\\';
    return !drivePath;
}
#endif

std::string sizeText(uint64_t bytes)
{
    if (bytes != 0 && bytes % (uint64_t(1) << 20) == 0)
        return fmt::format("{} MiB", bytes >> 20);
    if (bytes != 0 && bytes % 1024 == 0)
        return fmt::format("{} KiB", bytes >> 10);
    return fmt::format("0x{:X} bytes", bytes);
}

std::vector<uint8_t> readBoundedFile(const fs::path &path, uint64_t limit, const std::string &what)
{
    std::vector<uint8_t> bytes;
    if (path.empty())
        throw FileError(
            fmt::format("an empty file name was given for {}: expected the path of a file", what));
#if defined(_WIN32)
    // Windows has no FIFOs or sockets in the file system. A device name ("NUL", "CON") is not a
    // file at all to the C runtime under every system ("No such file"): it is named as the device
    // it opens.
    if (namesDevice(path))
        refuse(path, "it is a device");
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (error)
        refuse(path, error.message());
    if (status.type() != fs::file_type::regular)
        refuse(path, fileTypeText(status.type()));
    uintmax_t size = fs::file_size(path, error);
    if (!error && size > limit)
        refuseSize(path, size, limit, what);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        refuse(path, std::strerror(errno));
    for (;;) {
        const std::size_t at = bytes.size();
        bytes.resize(at + kChunk);
        in.read(reinterpret_cast<char *>(bytes.data() + at), std::streamsize(kChunk));
        bytes.resize(at + std::size_t(in.gcount()));
        if (bytes.size() > limit)
            refuseSize(path, 0, limit, what);
        if (in.eof())
            break;
        if (!in)
            refuse(path, std::strerror(errno));
    }
#else
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one; the file's type is
    // judged on the open descriptor, so the file judged is the file read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int reason = errno;
        // A 32-bit program cannot open a file beyond 2 GiB without the large-file interface; such a
        // file is over every limit anyway.
        if (reason == EOVERFLOW)
            refuseSize(path, 0, limit, what);
        // A socket does not open at all (ENXIO); say what it is rather than "no such device".
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && typeOf(st.st_mode) != fs::file_type::regular)
            refuse(path, fileTypeText(typeOf(st.st_mode)));
        refuse(path, std::strerror(reason));
    }
    Descriptor file(fd);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        if (errno == EOVERFLOW)
            refuseSize(path, 0, limit, what);
        refuse(path, std::strerror(errno));
    }
    if (typeOf(st.st_mode) != fs::file_type::regular)
        refuse(path, fileTypeText(typeOf(st.st_mode)));
    if (st.st_size < 0 || uint64_t(st.st_size) > limit)
        refuseSize(path, uint64_t(st.st_size), limit, what);
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    // Up to one byte past the limit, so that a file grown past it since fstat is seen to be.
    bytes.reserve(std::size_t(st.st_size));
    for (;;) {
        const std::size_t at = bytes.size();
        const std::size_t want = std::size_t(std::min<uint64_t>(kChunk, limit + 1 - at));
        bytes.resize(at + want);
        ssize_t got = ::read(file.get(), bytes.data() + at, want);
        if (got < 0 && errno == EINTR) {
            bytes.resize(at);
            continue;
        }
        if (got < 0)
            refuse(path, std::strerror(errno));
        bytes.resize(at + std::size_t(got));
        if (bytes.size() > limit)
            refuse(path, fmt::format("it grew over {}, the most {} can be, while it was read",
                                     sizeText(limit), what));
        if (got == 0)
            break;
    }
#endif
    return bytes;
}

} // namespace sim
