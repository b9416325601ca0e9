#include "tools/common/BoardLock.h"

#include "sim/core/AtomicFile.h"
#include "sim/core/BoundedFile.h"
#include "sim/devices/FlashChip.h"
#include "tools/common/ToolError.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

#if defined(_WIN32)
#include <windows.h>

#include "tools/common/SystemMessage.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace BoardLock {

namespace {

namespace fs = std::filesystem;

// The longest wait ZL_BOARD_WAIT may ask for: an hour.
constexpr double kMostWaitSeconds = 3600;
// How often a waiting tool tries the lock again.
constexpr auto kRetry = std::chrono::milliseconds(20);

double waitSeconds()
{
    const char *given = std::getenv(kWaitVariable);
    if (given == nullptr || given[0] == '\0')
        return kDefaultWaitSeconds;
    char *end = nullptr;
    errno = 0;
    const double seconds = std::strtod(given, &end);
    if (end == given || *end != '\0' || errno != 0 || !std::isfinite(seconds) || seconds < 0 ||
        seconds > kMostWaitSeconds)
        throw ToolError(fmt::format("{}={}: expected the seconds a tool waits for a board another tool "
                                    "holds, a number from 0 to {:.0f}",
                                    kWaitVariable, given, kMostWaitSeconds));
    return seconds;
}

// The profile as its links lead to it; the lock and the temporaries are beside that file.
fs::path linkedProfile(const std::string &profilePath)
{
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(fs::absolute(fs::path(profilePath)), error);
    return error ? fs::absolute(fs::path(profilePath)).lexically_normal() : canonical;
}

// The flash image a profile of its own saves to (sim/devices/FlashChip.h): PROFILE-STEM.flash.bin
// beside the path it was given as.
fs::path ownImage(const std::string &profilePath)
{
    const fs::path given = fs::absolute(fs::path(profilePath));
    const std::string stem = given.stem().string();
    return given.parent_path() /
           ((stem.empty() ? std::string("board") : stem) + sim::FlashChip::kImageSuffix);
}

std::string secondsText(double seconds)
{
    return fmt::format("{:g} s", seconds);
}

std::string timedOut(const std::string &profilePath, const fs::path &lock, double seconds)
{
    return fmt::format("the board {} is in use by another tool, which still holds its lock {} after "
                       "{}: nothing was run or changed; run this again once that tool is done",
                       profilePath, lock.string(), secondsText(seconds));
}

#if defined(_WIN32)
class FileHold : public Hold {
  public:
    explicit FileHold(HANDLE file) : file_(file) {}
    ~FileHold() override
    {
        OVERLAPPED at = {};
        UnlockFileEx(file_, 0, 1, 0, &at);
        CloseHandle(file_);
    }

  private:
    HANDLE file_;
};

// The lock file open, or INVALID_HANDLE_VALUE with the system's error in `reason`. LockFileEx needs
// no more than reading: a lock file this user may not write is locked all the same.
HANDLE openLock(const fs::path &lock, DWORD &reason)
{
    HANDLE file =
        CreateFileW(lock.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    reason = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    return file;
}

bool tryLock(HANDLE file, DWORD &reason)
{
    OVERLAPPED at = {};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return true;
    reason = GetLastError();
    return false;
}
#else
// The lock file is removed before its lock is let go: a tool that opened it meanwhile and then gets
// its lock finds the name gone, or naming a newer lock file, and tries that one (lockedFile).
class FileHold : public Hold {
  public:
    FileHold(int fd, fs::path lock) : fd_(fd), lock_(std::move(lock)) {}
    ~FileHold() override
    {
        ::unlink(lock_.c_str());
        ::close(fd_);
    }

  private:
    int fd_;
    fs::path lock_;
};

// The lock file open (made if need be); -1 with errno when it cannot be. flock needs no more than
// reading: a lock file this user may not write (another user's, made under the usual umask, in a
// folder both write) is locked all the same.
int openLock(const fs::path &lock)
{
    return ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
}

// Whether this user may make files in `folder`: where it may not, no save replaces a profile there.
bool folderWritable(const fs::path &folder)
{
    return ::access((folder.empty() ? fs::path(".") : folder).c_str(), W_OK) == 0;
}

// Whether `fd`, locked, is still the file the lock's name names.
bool stillNamed(int fd, const fs::path &lock)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(lock.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}
#endif

} // namespace

std::string lockFile(const std::string &profilePath)
{
    const fs::path profile = linkedProfile(profilePath);
    fs::path lock = profile.parent_path() / (profile.stem().string() + kSuffix);
    // A profile that is itself named NAME.lock is never its own lock: a save replaces it.
    if (lock == profile)
        lock += kSuffix;
    return lock.string();
}

std::unique_ptr<Hold> take(const std::string &profilePath, const char *tool)
{
    const double seconds = waitSeconds();
    std::error_code error;
    // A profile that is not there is the boot's to report; no lock file is made for it.
    if (profilePath.empty() || !fs::exists(fs::path(profilePath), error))
        return nullptr;
    const fs::path lock = lockFile(profilePath);
#if defined(_WIN32)
    // A device name opens the device, which the boot refuses as a profile.
    if (sim::namesDevice(linkedProfile(profilePath)) || sim::namesDevice(lock))
        return nullptr;
    DWORD reason = 0;
    HANDLE file = openLock(lock, reason);
    if (file == INVALID_HANDLE_VALUE) {
        if (reason == ERROR_ACCESS_DENIED || reason == ERROR_WRITE_PROTECT)
            return nullptr;
        throw ToolError(fmt::format("{}: the board's lock file cannot be opened: {}", lock.string(),
                                    systemMessage(reason)));
    }
    auto attempt = [&] {
        if (tryLock(file, reason))
            return true;
        if (reason != ERROR_LOCK_VIOLATION && reason != ERROR_IO_PENDING) {
            CloseHandle(file);
            throw ToolError(fmt::format("{}: the board's lock cannot be taken: {}", lock.string(),
                                        systemMessage(reason)));
        }
        return false;
    };
    auto giveUp = [&] { CloseHandle(file); };
#else
    int fd = openLock(lock);
    if (fd < 0) {
        // Only a folder this user cannot write goes without a lock: a lock file it cannot open in a
        // folder it can write is a lock another tool may hold, whose save this one would undo.
        const int reason = errno;
        if ((reason == EACCES || reason == EROFS) && !folderWritable(lock.parent_path()))
            return nullptr;
        throw ToolError(fmt::format("{}: the board's lock file cannot be opened: {}", lock.string(),
                                    std::strerror(reason)));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw ToolError(fmt::format("{}: the board's lock file is not a regular file: remove it, or move the "
                                    "profile away from it",
                                    lock.string()));
    }
    auto attempt = [&] {
        if (fd < 0 && (fd = openLock(lock)) < 0)
            throw ToolError(fmt::format("{}: the board's lock file cannot be opened: {}", lock.string(),
                                        std::strerror(errno)));
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (stillNamed(fd, lock))
                return true;
            // The tool that held it removed it on its way out: the next one is a new file.
            ::close(fd);
            fd = -1;
            return false;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const int reason = errno;
            ::close(fd);
            throw ToolError(fmt::format("{}: the board's lock cannot be taken: {}", lock.string(),
                                        std::strerror(reason)));
        }
        return false;
    };
    auto giveUp = [&] {
        if (fd >= 0)
            ::close(fd);
    };
#endif
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    bool told = false;
    while (!attempt()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            giveUp();
            throw ToolError(timedOut(profilePath, lock, seconds));
        }
        if (!told) {
            std::fprintf(stderr, "%s: the board %s is in use by another tool: waiting for it (at most %s)\n",
                         tool, profilePath.c_str(), secondsText(seconds).c_str());
            std::fflush(stderr);
            told = true;
        }
        std::this_thread::sleep_for(kRetry);
    }
#if defined(_WIN32)
    std::unique_ptr<Hold> hold = std::make_unique<FileHold>(file);
#else
    std::unique_ptr<Hold> hold = std::make_unique<FileHold>(fd, lock);
#endif
    // No other tool is replacing this board's files now: a temporary beside them was left by a
    // killed run.
    sim::removeStaleTemporaries(fs::path(profilePath));
    sim::removeStaleTemporaries(ownImage(profilePath));
    return hold;
}

} // namespace BoardLock
