// Replacing the board's files: the new bytes in one step, and a write that fails leaves the old file
// and no temporary; a read-only file is left as it is and a replaced one keeps its mode. Reading them
// whole: within a bound, and from regular files only.
#include "sim/core/AtomicFile.h"
#include "sim/core/BoundedFile.h"
#include "sim/core/FileError.h"

#include <gtest/gtest.h>

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "sim/core/BoardError.h"
#include "tests/support/FileState.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

class AtomicFile : public testing::Test {
  protected:
    void SetUp() override
    {
        path_ = folder_ / "board.json";
        std::ofstream(path_) << "old";
    }

    std::string contents() const
    {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool temporaryLeft() const { return folder_.names() != std::vector<std::string>{"board.json"}; }

    ScratchFolder folder_{"zlsim-atomic"};
    fs::path path_;
};

TEST_F(AtomicFile, ReplacesTheWholeFile)
{
    const std::vector<uint8_t> bytes = {'n', 'e', 'w', '!'};
    sim::replaceFile(path_, bytes, "profile");
    EXPECT_EQ(contents(), "new!");
    EXPECT_FALSE(temporaryLeft());
}

// A write cut short (here by the file-size limit, in a child process of its own) keeps the old file.
TEST_F(AtomicFile, FailedWriteKeepsTheOldFileAndNoTemporary)
{
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            sim::replaceFile(path_, std::vector<uint8_t>(1 << 20, 0xA5), "flash image");
        } catch (const sim::BoardError &e) {
            _exit(std::string(e.what()) == path_.string() + ": cannot be written: File too large" ? 0 : 2);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write was not refused; 2: another message";
    EXPECT_EQ(contents(), "old");
    EXPECT_FALSE(temporaryLeft());
}

TEST_F(AtomicFile, ReplacingIntoAMissingFolderFails)
{
    const std::vector<uint8_t> bytes = {1};
    EXPECT_THROW(sim::replaceFile(folder_.path() / "missing" / "board.json", bytes, "profile"),
                 sim::BoardError);
    EXPECT_EQ(contents(), "old");
}

// Root, whom the tests run as, may write any file: the owner's write bit is what is judged.
TEST_F(AtomicFile, AReadOnlyFileIsLeftAsItIs)
{
    fs::permissions(path_, fs::perms(0444));
    const FileState before = fileState(path_);
    const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
    try {
        sim::replaceFile(path_, bytes, "profile");
        ADD_FAILURE() << "a read-only file was replaced";
    } catch (const sim::FileError &e) {
        EXPECT_EQ(std::string(e.what()), path_.string() +
                                             ": is read-only (mode 0444): the profile is left as "
                                             "it is (make it writable to save it)");
    }
    EXPECT_EQ(fileState(path_), before);
    EXPECT_FALSE(temporaryLeft());
}

TEST_F(AtomicFile, TheReplacedFileKeepsItsModeAndANewOneGetsTheUmasks)
{
    const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
    for (unsigned mode : {0640u, 0600u, 0755u}) {
        fs::permissions(path_, fs::perms(mode));
        sim::replaceFile(path_, bytes, "profile");
        EXPECT_EQ(modeOf(path_), mode);
    }
    const mode_t mask = ::umask(027);
    sim::replaceFile(folder_ / "fresh.bin", bytes, "flash image");
    ::umask(mask);
    EXPECT_EQ(modeOf(folder_ / "fresh.bin"), 0640u);
}

// A temporary left by a killed run, or a file of the user's named like one, is neither in the way
// nor written over.
TEST_F(AtomicFile, FilesNamedLikeTemporariesAreLeftAlone)
{
    for (const char *name : {"board.json.saving", "board.json.tmp", "board.json.0123abcd.tmp"})
        std::ofstream(folder_ / name) << name;
    std::map<std::string, FileState> others = folderState(folder_.path());
    others.erase("board.json");
    for (int i = 0; i < 3; ++i)
        sim::replaceFile(path_, std::vector<uint8_t>{uint8_t('0' + i)}, "profile");
    EXPECT_EQ(contents(), "2");
    std::map<std::string, FileState> after = folderState(folder_.path());
    after.erase("board.json");
    EXPECT_EQ(after, others);
}

// A link stays a link: the file it names gets the new bytes, wherever it lies, and a link that names
// no file yet makes it.
TEST_F(AtomicFile, ALinkedFileIsReplacedThroughItsLink)
{
    fs::create_directories(folder_ / "boards");
    std::ofstream(folder_ / "boards" / "mine.json") << "old";
    fs::create_symlink("boards/mine.json", folder_ / "relative.json");
    fs::create_symlink("relative.json", folder_ / "twice.json");
    fs::create_symlink(folder_ / "boards" / "new.json", folder_ / "dangling.json");
    const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
    for (const char *link : {"relative.json", "twice.json", "dangling.json"}) {
        SCOPED_TRACE(link);
        sim::replaceFile(folder_ / link, bytes, "profile");
        EXPECT_TRUE(fs::is_symlink(folder_ / link));
    }
    std::ifstream mine(folder_ / "boards" / "mine.json"), made(folder_ / "boards" / "new.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "new");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(made), {}), "new");
    std::vector<std::string> inBoards;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder_ / "boards"))
        inBoards.push_back(entry.path().filename().string());
    std::sort(inBoards.begin(), inBoards.end());
    EXPECT_EQ(inBoards, (std::vector<std::string>{"mine.json", "new.json"}));
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"board.json", "boards", "dangling.json",
                                                         "relative.json", "twice.json"}));
}

// A rename would put a regular file in the place of a folder, a FIFO or a device (a ROM image written
// to /dev/null would replace the device): what is no regular file is refused and left as it is.
TEST_F(AtomicFile, WhatIsNoRegularFileIsNotReplaced)
{
    ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
    fs::create_directories(folder_ / "folder");
    fs::create_symlink("pipe", folder_ / "to-pipe");
    fs::create_directories(folder_ / "loops");
    fs::create_symlink("loop-b", folder_ / "loops" / "loop-a");
    fs::create_symlink("loop-a", folder_ / "loops" / "loop-b");
    const std::vector<std::string> before = folder_.names();
    const std::string at = folder_.path().string() + "/";
    const struct {
        fs::path path;
        std::string message;
    } cases[] = {
        {folder_ / "pipe",
         at + "pipe: cannot be replaced: it is a FIFO (the profile is written only to a regular file)"},
        {folder_ / "to-pipe",
         at + "to-pipe: cannot be replaced: it is a FIFO (the profile is written only to a regular file)"},
        {folder_ / "folder",
         at +
             "folder: cannot be replaced: it is a directory (the profile is written only to a regular file)"},
        {folder_ / "loops" / "loop-a",
         at + "loops/loop-a: cannot be replaced: more than 40 links lead from it"},
        {"", "an empty file name was given for the profile: expected the path of a file"},
    };
    const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.string());
        for (bool replace : {false, true}) {
            try {
                if (replace)
                    sim::replaceFile(c.path, bytes, "profile");
                else
                    sim::checkReplaceable(c.path, "profile");
                ADD_FAILURE() << "accepted";
            } catch (const sim::FileError &e) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
    }
    EXPECT_EQ(folder_.names(), before);
    EXPECT_TRUE(fs::is_fifo(folder_ / "pipe"));
    EXPECT_TRUE(fs::is_symlink(folder_ / "to-pipe"));
    EXPECT_TRUE(fs::is_directory(folder_ / "folder"));
    EXPECT_TRUE(fs::is_empty(folder_ / "folder"));
    EXPECT_TRUE(fs::is_symlink(folder_ / "loops" / "loop-a"));
}

// A folder this user may not write keeps the replace from making its temporary: the check says so
// before any work, for a file there and a new one alike. Root may write any folder, so a child
// process takes another user's identity (or, not run as root, write-protects the folder).
TEST_F(AtomicFile, AFolderThisUserMayNotWriteIsNamedByTheCheck)
{
    constexpr uid_t kOtherUser = 65534;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path_.c_str(), kOtherUser, kOtherUser), 0);
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (::geteuid() == 0 ? ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0
                             : ::chmod(folder_.path().c_str(), 0555) != 0)
            _exit(3);
        int refused = 0;
        for (const fs::path &file : {path_, folder_ / "new.json"}) {
            try {
                sim::checkReplaceable(file, "profile");
            } catch (const sim::FileError &e) {
                refused += std::string(e.what()) == file.string() + ": cannot be written: its folder " +
                                                        folder_.path().string() +
                                                        " is not writable by this user: the profile is "
                                                        "left as it is";
            }
        }
        ::chmod(folder_.path().c_str(), 0755);
        _exit(refused == 2 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused or another message; 3: no other identity";
    EXPECT_EQ(contents(), "old");
}

class BoundedFile : public testing::Test {
  protected:
    ScratchFolder folder_{"zlsim-bounded"};
};

TEST_F(BoundedFile, ReadsAFileUpToItsLimit)
{
    std::ofstream(folder_ / "four.bin", std::ios::binary) << "1234";
    EXPECT_EQ(sim::readBoundedFile(folder_ / "four.bin", 4, "a test file"),
              (std::vector<uint8_t>{'1', '2', '3', '4'}));
    std::ofstream(folder_ / "empty.bin", std::ios::binary);
    EXPECT_TRUE(sim::readBoundedFile(folder_ / "empty.bin", 4, "a test file").empty());
}

TEST_F(BoundedFile, RefusesWhatIsNoFileOfTheKindWithItsName)
{
    std::ofstream(folder_ / "five.bin", std::ios::binary) << "12345";
    ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
    const struct {
        fs::path path;
        std::string message;
    } cases[] = {
        {folder_ / "five.bin",
         (folder_ / "five.bin").string() +
             ": cannot be read: it is 0x5 bytes, over 0x4 bytes, the most a test file can be"},
        {"/dev/zero", "/dev/zero: cannot be read: it is a character device"},
        {folder_ / "pipe", (folder_ / "pipe").string() + ": cannot be read: it is a FIFO"},
        {folder_.path(), folder_.path().string() + ": cannot be read: it is a directory"},
        {folder_ / "missing", (folder_ / "missing").string() + ": cannot be read: No such file or directory"},
        {"", "an empty file name was given for a test file: expected the path of a file"},
        // The kernel gives /proc files a size of 0 and kilobytes of text: the bound is kept while
        // reading, whatever the size was said to be.
        {"/proc/self/maps", "/proc/self/maps: cannot be read: it grew over 0x4 bytes, the most a test file "
                            "can be, while it was read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.string());
        try {
            sim::readBoundedFile(c.path, 4, "a test file");
            ADD_FAILURE() << "read";
        } catch (const sim::FileError &e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

} // namespace
