#include "tools/zlhub/SensorLog.h"

#include "sim/core/BoundedFile.h"
#include "tools/common/ToolError.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#if defined(_WIN32)
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

namespace zlhub {

namespace {

namespace fs = std::filesystem;

// Why `path` is no file a log may be appended to, or empty.
std::string kindMistake(const std::string &path)
{
    if (path.empty())
        return "--log: an empty file name was given: expected the path of a file";
#if defined(_WIN32)
    if (sim::namesDevice(path))
        return fmt::format("--log {}: it is a device (a log is appended only to a regular file)", path);
#endif
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!error && fs::exists(status) && status.type() != fs::file_type::regular)
        return fmt::format("--log {}: {} (a log is appended only to a regular file)", path,
                           sim::fileTypeText(status.type()));
    // The owner's write bit is what the user clears to protect a file, and root's open would append
    // to it regardless: the bit is judged, as for every file the tools write.
    if (!error && fs::exists(status) && (status.permissions() & fs::perms::owner_write) == fs::perms::none)
        return fmt::format(
            "--log {}: is read-only: the log is left as it is (make it writable to append to it)", path);
    return {};
}

std::string extensionOf(const std::string &path)
{
    std::string extension = fs::path(path).extension().string();
    for (char &c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension;
}

[[noreturn]] void failed(const std::string &path, const char *doing, int error)
{
    throw ToolError(fmt::format("--log {}: cannot {}: {}", path, doing, std::strerror(error)));
}

} // namespace

std::string SensorLog::check(const std::string &path, const std::optional<std::string> &format,
                             Format &chosen)
{
    if (std::string mistake = kindMistake(path); !mistake.empty())
        return mistake;
    std::string name = format ? *format : extensionOf(path);
    if (name == "csv" || name == ".csv")
        chosen = Format::Csv;
    else if (name == "jsonl" || name == ".jsonl" || name == ".ndjson")
        chosen = Format::JsonLines;
    else
        return fmt::format("--log {}: cannot tell the log's format from its name: end it in .csv or .jsonl, "
                           "or give --log-format csv or --log-format jsonl",
                           path);
    return {};
}

SensorLog::SensorLog(const std::string &path, Format format) : path_(path), format_(format)
{
    // Told again here: the file may have changed since the command line was checked.
    if (std::string mistake = kindMistake(path); !mistake.empty())
        throw ToolError(mistake);
#if defined(_WIN32)
    const int flags = _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT;
    if (_wsopen_s(&fd_, fs::path(path).wstring().c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0)
        failed(path_, "open it", errno);
    struct _stat64 status {};
    if (_fstat64(fd_, &status) != 0)
        closeAndFail("open it", errno);
    const bool regular = (status.st_mode & _S_IFMT) == _S_IFREG;
#else
    // Non-blocking, so that a FIFO put in the file's place since the check cannot hold the open; the
    // mode the file is made with is what the user's umask leaves of 0666.
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd_ < 0)
        failed(path_, "open it", errno);
    struct stat status {};
    if (::fstat(fd_, &status) != 0)
        closeAndFail("open it", errno);
    const bool regular = S_ISREG(status.st_mode);
    if (regular)
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
#endif
    if (!regular) {
        closeFd();
        throw ToolError(fmt::format("--log {}: it is not a regular file (a log is appended only to a regular "
                                    "file)",
                                    path_));
    }
}

SensorLog::~SensorLog()
{
    closeFd();
}

void SensorLog::closeFd()
{
    if (fd_ >= 0) {
#if defined(_WIN32)
        _close(fd_);
#else
        ::close(fd_);
#endif
    }
    fd_ = -1;
}

// A constructor that throws runs no destructor: the file is closed first.
void SensorLog::closeAndFail(const char *doing, int error)
{
    closeFd();
    failed(path_, doing, error);
}

void SensorLog::append(const SensorReport::Stamp &stamp, const std::vector<SensorReading> &readings)
{
    std::string text = format_ == Format::Csv ? SensorReport::csvRows(stamp, readings)
                                              : SensorReport::jsonLine(stamp, readings);
    // Told at each round rather than once at the open: two logs of one run may share a file.
    const int64_t before = size();
    if (format_ == Format::Csv && before == 0)
        text = SensorReport::csvHeader() + text;
    write(text, before);
}

int64_t SensorLog::size() const
{
#if defined(_WIN32)
    struct _stat64 status {};
    return _fstat64(fd_, &status) == 0 ? int64_t(status.st_size) : -1;
#else
    struct stat status {};
    return ::fstat(fd_, &status) == 0 ? int64_t(status.st_size) : -1;
#endif
}

// The text in as few writes as the system takes; when one fails, the file is cut back to its size
// `before` the first (unless that is unknown: -1), so that no part of a round stays behind.
void SensorLog::write(const std::string &text, int64_t before)
{
    size_t done = 0;
    while (done < text.size()) {
#if defined(_WIN32)
        const unsigned chunk = static_cast<unsigned>(std::min<size_t>(text.size() - done, 1u << 30));
        const int written = _write(fd_, text.data() + done, chunk);
#else
        const ssize_t written = ::write(fd_, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
#endif
        if (written <= 0) {
            const int error = written < 0 ? errno : EIO;
#if defined(_WIN32)
            const bool cut = before >= 0 && _chsize_s(fd_, before) == 0;
#else
            const bool cut = before >= 0 && ::ftruncate(fd_, off_t(before)) == 0;
#endif
            if (!cut)
                throw ToolError(fmt::format("--log {}: cannot append to it: {}; a part of the last round "
                                            "stays at its end",
                                            path_, std::strerror(error)));
            failed(path_, "append to it", error);
        }
        done += static_cast<size_t>(written);
    }
}

} // namespace zlhub
