#include "sim/core/AtomicFile.h"

#include "sim/core/BoundedFile.h"
#include "sim/core/FileError.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace sim {

namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
int openNew(const fs::path &path)
{
    return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
long writeSome(int fd, const uint8_t *data, std::size_t size)
{
    return ::_write(fd, data, unsigned(std::min<std::size_t>(size, 1u << 30)));
}
// _commit flushes the file's buffers to the disk (FlushFileBuffers).
int flushToDisk(int fd)
{
    return ::_commit(fd);
}
int closeFile(int fd)
{
    return ::_close(fd);
}
int processId()
{
    return ::_getpid();
}
#else
int openNew(const fs::path &path)
{
    // 0666 less the umask, as a file the program made itself would get.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
long writeSome(int fd, const uint8_t *data, std::size_t size)
{
    return long(::write(fd, data, size));
}
int flushToDisk(int fd)
{
    return ::fsync(fd);
}
int closeFile(int fd)
{
    return ::close(fd);
}
int processId()
{
    return int(::getpid());
}
#endif

constexpr const char *kTemporaryEnd = ".tmp";
constexpr std::size_t kTemporaryDigits = 8;

// Whether `name` is the name of a temporary makeTemporary makes for the file named `file`.
bool isTemporaryOf(const std::string &name, const std::string &file)
{
    const std::string end = kTemporaryEnd;
    if (name.size() != file.size() + 1 + kTemporaryDigits + end.size() || !name.starts_with(file) ||
        name[file.size()] != '.' || !name.ends_with(end))
        return false;
    for (std::size_t at = file.size() + 1; at < file.size() + 1 + kTemporaryDigits; ++at) {
        const char c = name[at];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// A name beside `path` that no file has: PATH.XXXXXXXX.tmp, created here (exclusively, so that no
// file of that name is ever written over); the open descriptor goes to `fd`.
fs::path makeTemporary(const fs::path &path, int &fd)
{
    static std::mt19937_64 random(std::random_device{}() ^
                                  uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                  (uint64_t(processId()) << 32));
    int reason = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path temporary = path;
        temporary += fmt::format(".{:0{}x}{}", uint32_t(random()), kTemporaryDigits, kTemporaryEnd);
        fd = openNew(temporary);
        if (fd >= 0)
            return temporary;
        reason = errno;
        if (reason != EEXIST)
            break;
    }
    throw FileError(fmt::format("{}: cannot be written: no temporary file beside it can be made: {}",
                                path.string(), std::strerror(reason)));
}

// Flushes the folder's entry of the renamed file too, where the platform lets a folder be opened
// and flushed; some file systems refuse it, and the file is replaced by then, so a refusal is not a
// failure of the replace.
void flushFolder(const fs::path &path)
{
#if !defined(_WIN32)
    fs::path folder = path.parent_path();
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
#else
    // Windows gives a folder's entries no flush of their own through the C runtime.
    (void)path;
#endif
}

// The most links followed to the file a path names, as the kernel's own limit (ELOOP) has it.
constexpr int kMaxLinks = 40;

// The file `path` names once its links are followed: the one whose bytes are replaced, so that a
// link stays a link to the file it names (a relative link is read from its own folder). A link
// that need not exist yet names the file to make.
fs::path linkedFile(const fs::path &path)
{
    fs::path at = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(at, error)) || error)
            return at;
        fs::path target = fs::read_symlink(at, error);
        if (error)
            throw FileError(fmt::format("{}: cannot be replaced: its link cannot be read: {}", path.string(),
                                        error.message()));
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    throw FileError(
        fmt::format("{}: cannot be replaced: more than {} links lead from it", path.string(), kMaxLinks));
}

// FileError unless `path` names a file the replace may make or replace: a name at all, and no
// directory, device, FIFO or socket, which a rename would put a regular file in the place of.
void checkKind(const fs::path &path, const fs::path &file, const std::string &what)
{
    if (path.empty())
        throw FileError(
            fmt::format("an empty file name was given for the {}: expected the path of a file", what));
#if defined(_WIN32)
    // A device name ("NUL", "CON") opens the device in any folder, and so would the temporary beside
    // it ("NUL.1234abcd.tmp"), while the C runtime may not see a file there at all.
    if (namesDevice(file))
        throw FileError(fmt::format("{}: cannot be replaced: it is a device (the {} is written only to a "
                                    "regular file)",
                                    path.string(), what));
#endif
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (!error && fs::exists(status) && status.type() != fs::file_type::regular)
        throw FileError(fmt::format("{}: cannot be replaced: {} (the {} is written only to a regular file)",
                                    path.string(), fileTypeText(status.type()), what));
}

// The file a replace of `given` writes, once its links are followed; FileError when that file may
// not be replaced (checkReplaceable).
fs::path replaceTarget(const fs::path &given, const std::string &what)
{
    const fs::path path = linkedFile(given);
    checkKind(given, path, what);
#if defined(_WIN32)
    // The read-only attribute is what Windows keeps of the write permission.
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status))
        return path;
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
        throw FileError(fmt::format("{}: is read-only: the {} is left as it is (make it writable to save it)",
                                    path.string(), what));
#else
    // The temporary is made in the file's folder: a folder this user may not write, or one on a
    // read-only file system, refuses the replace, which is better told before the work it would keep.
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (::access(folder.c_str(), W_OK | X_OK) != 0 && (errno == EACCES || errno == EROFS)) {
        const bool readOnlySystem = errno == EROFS;
        throw FileError(fmt::format(
            "{}: cannot be written: its folder {} {}: the {} is left as it is", path.string(),
            folder.string(),
            readOnlySystem ? "is on a read-only file system" : "is not writable by this user", what));
    }
    struct stat st {};
    // A file that is not there can be made; one that cannot be examined is reported by the write.
    if (::stat(path.c_str(), &st) != 0)
        return path;
    const unsigned mode = unsigned(st.st_mode) & 07777;
    // The owner's write bit is what the user clears to protect a file; a process of root's may write
    // any file and would replace it regardless, so the bit is judged, not access().
    if ((st.st_mode & S_IWUSR) == 0)
        throw FileError(fmt::format(
            "{}: is read-only (mode {:04o}): the {} is left as it is (make it writable to save it)",
            path.string(), mode, what));
    // Another user's file: the rename would replace it although this user may not write it.
    if (::access(path.c_str(), W_OK) != 0 && errno == EACCES)
        throw FileError(fmt::format("{}: is not writable by this user (mode {:04o}): the {} is left as it is",
                                    path.string(), mode, what));
#endif
    return path;
}

} // namespace

int removeStaleTemporaries(const fs::path &given)
{
    fs::path path;
    try {
        path = linkedFile(given);
    } catch (const FileError &) {
        return 0; // a link that cannot be followed is no file a replace wrote beside
    }
    const std::string file = path.filename().string();
    if (file.empty())
        return 0;
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return 0;
    std::vector<fs::path> stale;
    for (const fs::directory_entry &entry : entries) {
        std::error_code kind;
        // A link or anything but a regular file was never a temporary of a replace.
        if (entry.symlink_status(kind).type() == fs::file_type::regular && !kind &&
            isTemporaryOf(entry.path().filename().string(), file))
            stale.push_back(entry.path());
    }
    int removed = 0;
    for (const fs::path &temporary : stale) {
        std::error_code ignored;
        if (fs::remove(temporary, ignored))
            removed++;
    }
    return removed;
}

void checkReplaceable(const fs::path &given, const std::string &what)
{
    replaceTarget(given, what);
}

void replaceFile(const fs::path &given, std::span<const uint8_t> bytes, const std::string &what)
{
    const fs::path path = replaceTarget(given, what);
    int fd = -1;
    const fs::path temporary = makeTemporary(path, fd);
    auto fail = [&](const std::string &message) {
        if (fd >= 0)
            closeFile(fd);
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw FileError(message);
    };
    auto writeFailure = [&] {
        return fmt::format("{}: cannot be written: {}", path.string(), std::strerror(errno));
    };
#if !defined(_WIN32)
    // The new file gets the old one's mode bits (a 0640 profile stays 0640). Windows keeps no mode
    // beyond the read-only attribute, which a file being replaced does not have.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0)
        fail(writeFailure());
#endif
    std::size_t done = 0;
    while (done < bytes.size()) {
        long n = writeSome(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(writeFailure());
        done += std::size_t(n);
    }
    // On the disk before the rename: a crash after it then finds the new file whole, not empty.
    if (flushToDisk(fd) != 0)
        fail(writeFailure());
    const int closed = closeFile(fd);
    fd = -1;
    if (closed != 0)
        fail(writeFailure());
    // The file may have been made read-only while the new one was written.
    try {
        checkReplaceable(path, what);
    } catch (const FileError &e) {
        fail(e.what());
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error)
        fail(fmt::format("{}: cannot be replaced: {}", path.string(), error.message()));
    flushFolder(path);
}

} // namespace sim
