/*
 * Gets the bearer token of the service from a file, or makes one there, and compares what clients
 * present with it. An existing file is tried first, and only when there is none is a random token
 * written to a new one. Both ways end in the private constructor, whose made flag decides whether
 * the destructor removes the file. A move hands that duty on, so one object at a time holds it.
 */
#include "tools/zlhub/serve/ServeToken.h"

#include "tools/common/ToolError.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zlhub::serve {

namespace {

// Each random byte becomes two hex digits, so a made token has 64 characters, within the bounds
// readToken sets for a file.
constexpr size_t kRandomBytes = 32;
constexpr size_t kShortestToken = 32;
// Counted on the text as read, before its line ending is trimmed.
constexpr size_t kLongestToken = 4096;

std::string randomToken()
{
    uint8_t bytes[kRandomBytes];
    size_t got = 0;
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // from what it has.
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ToolError(
                fmt::format("cannot make the service's token: getrandom: {}", std::strerror(errno)));
        got += static_cast<size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (uint8_t byte : bytes) {
        // The high half comes first: the byte 0xA7 gives "a7".
        token += digits[byte >> 4];
        token += digits[byte & 0xF];
    }
    std::memset(bytes, 0, sizeof bytes);
    return token;
}

// A write may take only part of the text, so the rest is offered again until all is out. The path
// serves only the error message.
void writeAll(int fd, const std::string &text, const std::string &path)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ToolError(
                fmt::format("{}: cannot write the service's token: {}", path, std::strerror(errno)));
        done += static_cast<size_t>(n);
    }
}

// Checks the open descriptor rather than the path, so the file checked is the file read even if
// the path is replaced meanwhile. The caller closes the descriptor.
std::string readToken(int fd, const std::string &path)
{
    struct stat info {};
    if (fstat(fd, &info) != 0)
        throw ToolError(fmt::format("{}: {}", path, std::strerror(errno)));
    if (!S_ISREG(info.st_mode))
        throw ToolError(fmt::format("{}: the token file is not a regular file", path));
    if (info.st_uid != geteuid())
        throw ToolError(fmt::format("{}: the token file belongs to another user", path));
    // Any permission bit for group or others refuses the file: 0640 leaves 040 and fails, while
    // 0600 and 0400 leave nothing and pass.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw ToolError(fmt::format("{}: the token file may be read or written by others (mode {:04o}): "
                                    "expected 0600",
                                    path, info.st_mode & 07777));
    std::string text;
    char buffer[512];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ToolError(fmt::format("{}: {}", path, std::strerror(errno)));
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
        // Tested after each chunk, so an endless or huge file is given up after at most 4096 + 512
        // bytes.
        if (text.size() > kLongestToken)
            throw ToolError(fmt::format("{}: the token file is longer than a token", path));
    }
    // Drops the line ending, such as the newline fromFile writes after a made token, which is no
    // part of what a client sends.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // A line break still inside the text means a second line, which is refused like a space.
    if (text.size() < kShortestToken || text.find_first_of(" \t\r\n") != std::string::npos)
        throw ToolError(fmt::format("{}: expected one line of at least {} characters, without spaces, as "
                                    "the token",
                                    path, kShortestToken));
    return text;
}

} // namespace

// A relative or empty XDG_RUNTIME_DIR is passed over for the temporary folder. The process number
// keeps services running side by side from sharing a file: process 4321 gets
// zlhub-serve.4321.token.
std::string defaultTokenPath()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path folder = runtime != nullptr && *runtime == '/'
                                       ? std::filesystem::path(runtime)
                                       : std::filesystem::temp_directory_path();
    return (folder / fmt::format("zlhub-serve.{}.token", getpid())).string();
}

ServeToken ServeToken::fromFile(const std::string &path)
{
    // Without blocking: a FIFO planted at the path would hold the open until someone wrote to it;
    // opened at once, it is refused as not a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        try {
            std::string token = readToken(fd, path);
            ::close(fd);
            // Not made here, so the destructor leaves the user's file in place.
            return ServeToken(path, std::move(token), false);
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
    // Only a missing file leads on to making one. A symbolic link at the path, refused by
    // O_NOFOLLOW, ends here as an error.
    if (errno != ENOENT)
        throw ToolError(fmt::format("{}: cannot open the token file: {}", path, std::strerror(errno)));
    std::string token = randomToken();
    // The umask belongs to the whole process, so it is put back right after the open, whether or
    // not that succeeded.
    mode_t previous = umask(077);
    // O_EXCL makes this fail if a file has appeared since the first open, rather than write into
    // it.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    int openError = errno;
    umask(previous);
    if (fd < 0)
        throw ToolError(fmt::format("{}: cannot make the token file: {}", path, std::strerror(openError)));
    // A failed write must not leave a partial token behind, since the next start would find that
    // file and read it instead of making a new one. The result of close counts too, as some file
    // systems report a failed write only there.
    try {
        writeAll(fd, token + "\n", path);
        if (::close(fd) != 0)
            throw ToolError(
                fmt::format("{}: cannot write the service's token: {}", path, std::strerror(errno)));
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
    return ServeToken(path, std::move(token), true);
}

ServeToken::ServeToken(std::string path, std::string token, bool made)
    : path_(std::move(path)), token_(std::move(token)), made_(made)
{
}

ServeToken::ServeToken(ServeToken &&other) noexcept
    : path_(std::move(other.path_)), token_(std::move(other.token_)), made_(other.made_)
{
    // Without this the moved-from object's destructor would remove the file while the new owner
    // still uses it.
    other.made_ = false;
}

ServeToken::~ServeToken()
{
    if (made_)
        ::unlink(path_.c_str());
    // Writing through volatile keeps the compiler from dropping the clearing of memory that is
    // about to be freed.
    volatile char *bytes = token_.data();
    for (size_t i = 0; i < token_.size(); ++i)
        bytes[i] = 0;
}

bool ServeToken::matches(std::string_view presented) const
{
    // Every byte of the token is compared whatever the presented text, so the time tells nothing of
    // how much of it was right.
    uint8_t difference = presented.size() == token_.size() ? 0 : 1;
    // A wrong length has already set a bit that the OR below never clears. "ab" against "abc"
    // therefore fails whatever the padding zero compares to, and so does a longer text that merely
    // begins with the token.
    for (size_t i = 0; i < token_.size(); ++i) {
        uint8_t given = i < presented.size() ? static_cast<uint8_t>(presented[i]) : 0;
        difference |= static_cast<uint8_t>(given ^ static_cast<uint8_t>(token_[i]));
    }
    return difference == 0;
}

} // namespace zlhub::serve
