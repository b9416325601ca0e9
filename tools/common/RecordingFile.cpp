#include "tools/common/RecordingFile.h"

#include "tools/common/UtcTime.h"
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Recording {

namespace {

std::string line(const Json &record)
{
    // Texts from a board are not always UTF-8: a stray byte becomes U+FFFD rather than a throw.
    return record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace

uint32_t mapCapFromEnvironment()
{
#if defined(_WIN32)
    // The process's environment as it is now, not the C runtime's copy from the program's start.
    char buffer[32];
    const DWORD length = GetEnvironmentVariableA("ZL_RECORD_MAP_CAP", buffer, sizeof buffer);
    const char *text = length > 0 && length < sizeof buffer ? buffer : nullptr;
#else
    const char *text = std::getenv("ZL_RECORD_MAP_CAP");
#endif
    if (text == nullptr || *text == '\0')
        return kDefaultMapCap;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (*end != '\0' || text[0] == '-' || value > kMaxMapCap)
        return kDefaultMapCap;
    return static_cast<uint32_t>(value);
}

Json header(const std::string &source, const std::string &program, uint32_t mapCap)
{
    return Json{{"format", kFormatName}, {"version", kFormatVersion},
                {"source", source},      {"width", sizeof(void *) * 8},
                {"program", program},    {"started", UtcTime::now(true)},
                {"mapCap", mapCap}};
}

Json hexLines(const uint8_t *data, std::size_t size)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    Json lines = Json::array();
    for (std::size_t at = 0; at < size; at += 16) {
        std::string text;
        for (std::size_t i = at; i < size && i < at + 16; i++) {
            if (i != at)
                text += ' ';
            text += digits[data[i] >> 4];
            text += digits[data[i] & 0xF];
        }
        lines.push_back(text);
    }
    return lines;
}

uint32_t crc32(const uint8_t *data, std::size_t size)
{
    // The reflected polynomial 0xEDB88320, a table built once.
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; i++)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

Json snapshot(const uint8_t *data, std::size_t size, uint32_t mapCap)
{
    const std::size_t kept = size < mapCap ? size : mapCap;
    return Json{
        {"offset", 0}, {"length", kept}, {"data", hexLines(data, kept)}, {"crc32", crc32(data, size)}};
}

Json snapshotReference(std::size_t kept, uint32_t crc, uint64_t line)
{
    return Json{{"offset", 0}, {"length", kept}, {"crc32", crc}, {"sameAs", line}};
}

#if defined(_WIN32)

struct File::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
    ~Handle()
    {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
};

std::unique_ptr<File> File::create(const std::string &path, const Json &headerRecord, std::string &error)
{
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
        error = path + ": is not a regular file";
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    // Created with the default security of its folder, which on Windows is the user's own.
    handle->file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle->file == INVALID_HANDLE_VALUE) {
        error = fmt::format("{}: cannot be made (Windows error {})", path, GetLastError());
        return nullptr;
    }
    std::unique_ptr<File> file(new File(std::move(handle)));
    if (!file->writeLine(line(headerRecord))) {
        error = path + ": cannot be written: " + file->lossReason_;
        return nullptr;
    }
    file->lines_ = 1;
    return file;
}

void File::cutTo(int64_t size)
{
    LARGE_INTEGER at{};
    at.QuadPart = size;
    if (SetFilePointerEx(handle_->file, at, nullptr, FILE_BEGIN))
        SetEndOfFile(handle_->file);
    size_ = size;
}

bool File::writeLine(const std::string &text)
{
    DWORD written = 0;
    if (WriteFile(handle_->file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size()) {
        size_ += static_cast<int64_t>(text.size());
        return true;
    }
    lossReason_ = written == 0 ? fmt::format("Windows error {}", GetLastError()) : "a short write";
    // A part of a line is no line: cut the file back to where the line began.
    cutTo(size_);
    return false;
}

#else

struct File::Handle {
    int fd = -1;
    ~Handle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::unique_ptr<File> File::create(const std::string &path, const Json &headerRecord, std::string &error)
{
    auto handle = std::make_unique<Handle>();
    // O_NOFOLLOW: a link planted where the recording goes is refused, not followed; a FIFO or a
    // device is refused below before anything is written to it (O_NONBLOCK keeps a FIFO's open
    // from waiting for a reader).
    handle->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (handle->fd < 0) {
        error = fmt::format("{}: cannot be made: {}", path, std::strerror(errno));
        return nullptr;
    }
    struct stat st {};
    if (fstat(handle->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": is not a regular file";
        return nullptr;
    }
    // An older file of the same name is replaced, and readable by its owner only from now on.
    if (ftruncate(handle->fd, 0) != 0 || fchmod(handle->fd, 0600) != 0) {
        error = fmt::format("{}: cannot be made: {}", path, std::strerror(errno));
        return nullptr;
    }
    const int flags = fcntl(handle->fd, F_GETFL);
    fcntl(handle->fd, F_SETFL, (flags & ~O_NONBLOCK) | O_APPEND);
    std::unique_ptr<File> file(new File(std::move(handle)));
    if (!file->writeLine(line(headerRecord))) {
        error = path + ": cannot be written: " + file->lossReason_;
        return nullptr;
    }
    file->lines_ = 1;
    return file;
}

void File::cutTo(int64_t size)
{
    if (ftruncate(handle_->fd, static_cast<off_t>(size)) != 0) {
        // Nothing more to do: the next line still starts after what is there.
    }
    size_ = size;
}

bool File::writeLine(const std::string &text)
{
    // A short write (the disk filling up, a signal) is followed by the rest, which then either
    // completes the line or answers why it cannot.
    std::size_t done = 0;
    errno = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(handle_->fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += static_cast<std::size_t>(written);
    }
    if (done == text.size()) {
        size_ += static_cast<int64_t>(text.size());
        return true;
    }
    lossReason_ = errno != 0 ? std::strerror(errno) : "a short write";
    // A part of a line is no line: cut the file back to where the line began.
    cutTo(size_);
    return false;
}

#endif

File::File(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

File::~File()
{
    close(0);
}

void File::write(const Json &record)
{
    if (closed_ || failed_) {
        lost_ += closed_ ? 0 : 1;
        return;
    }
    writeText(line(record));
}

void File::writeText(const std::string &text)
{
    if (closed_)
        return;
    // After a failed line nothing more goes in: a line written later would stand after a hole that
    // nothing in the file shows.
    if (failed_) {
        lost_++;
        return;
    }
    const int64_t start = size_;
    if (!writeLine(text)) {
        failed_ = true;
        lost_++;
        return;
    }
    lines_++;
    recent_[recentNext_] = start;
    recentNext_ = (recentNext_ + 1) % kDisplaceable;
    if (recentCount_ < kDisplaceable)
        recentCount_++;
}

void File::close(uint64_t t)
{
    if (closed_)
        return;
    closed_ = true;
    if (!failed_) {
        if (writeLine(line(Json{{"t", t}, {"note", "end"}})))
            return;
        failed_ = true;
    }
    // The gap note must end the file: when it does not fit, the last lines give way to it.
    for (;;) {
        const Json note{{"t", t}, {"note", "gap"}, {"lost", lost_}, {"reason", lossReason_}};
        const std::string reason = lossReason_;
        if (writeLine(line(note)))
            return;
        lossReason_ = reason;
        if (recentCount_ == 0)
            return;
        recentNext_ = (recentNext_ + kDisplaceable - 1) % kDisplaceable;
        recentCount_--;
        cutTo(recent_[recentNext_]);
        lines_--;
        lost_++;
    }
}

} // namespace Recording
