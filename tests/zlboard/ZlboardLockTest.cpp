// zlboard runs beside other runs on one board profile: each holds the board's lock from its load to
// its save, so that no run's save drops another's edit; a run that finds the board held too long
// gives up without changing it; and a run holding the lock clears what a killed run's save left.
#include "FileState.h"
#include "JsonBytes.h"
#include "ZlboardProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

// ZL_BOARD_WAIT for the tools this process starts, as long as the object lives.
class BoardWait {
  public:
    explicit BoardWait(const char *seconds)
    {
        if (const char *old = getenv(kVariable))
            old_ = old;
        setenv(kVariable, seconds, 1);
    }
    ~BoardWait()
    {
        if (old_)
            setenv(kVariable, old_->c_str(), 1);
        else
            unsetenv(kVariable);
    }

  private:
    static constexpr const char *kVariable = "ZL_BOARD_WAIT";
    std::optional<std::string> old_;
};

// The lock of the board `board.json` taken by this process as a tool takes it, until released.
class HeldBoard {
  public:
    explicit HeldBoard(const fs::path &lock) : fd_(open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666))
    {
        if (fd_ < 0 || flock(fd_, LOCK_EX) != 0)
            throw std::runtime_error("cannot lock " + lock.string());
    }
    ~HeldBoard() { release(); }
    void release()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

class zlboardLock : public ZlboardTest {
  protected:
    std::vector<uint8_t> setupBytes(const std::string &board, int offset, int size) const
    {
        Json field = succeedJson({"--board", board, "var", "Setup", "--offset", std::to_string(offset),
                                  "--size", std::to_string(size)});
        return jsonBytes(field.at("bytes"));
    }
};

// Two edits of one board at once both stay: the second run waits for the first one's save and
// loads what it saved. Without the lock, one save overwrote the other's in nearly every trial.
TEST_F(zlboardLock, TwoEditsAtOnceOfOneBoardBothStay)
{
    const std::string board = writeBoard(defaultProfile());
    constexpr int kTrials = 20;
    for (int trial = 1; trial <= kTrials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const std::string value = std::to_string(trial);
        StartedTool first = startTool(
            ZLBOARD_PROGRAM,
            {"--board", board, "set-var", "Setup", "--offset", "0x20", "--value", value, "--size", "1"},
            folder_);
        StartedTool second = startTool(
            ZLBOARD_PROGRAM,
            {"--board", board, "set-var", "Setup", "--offset", "0x21", "--value", value, "--size", "1"},
            folder_);
        ToolRun a = finishTool(first);
        ToolRun b = finishTool(second);
        ASSERT_EQ(a.exitCode, 0) << a.err;
        ASSERT_EQ(b.exitCode, 0) << b.err;
        // A run that waited said so once.
        for (const ToolRun *run : {&a, &b})
            EXPECT_THAT(run->err,
                        testing::AnyOf("", "zlboard: the board " + board +
                                               " is in use by another tool: waiting for it (at most "
                                               "10 s)\n"));
        ASSERT_EQ(setupBytes(board, 0x20, 2), (std::vector<uint8_t>{uint8_t(trial), uint8_t(trial)}))
            << "an edit was lost";
    }
    EXPECT_FALSE(fs::exists(folder_ / "board.lock")) << "the lock file is removed with the lock";
}

// A board another process holds longer than the wait: the run says once that it waits, then fails
// with exit code 1, the board as it was. Once the holder is done, the same run succeeds.
TEST_F(zlboardLock, ABoardHeldLongerThanTheWaitIsLeftAsItWas)
{
    const std::string board = writeBoard(defaultProfile());
    BoardWait wait("0.3");
    HeldBoard held(folder_ / "board.lock");
    const FileState before = fileState(board);
    const std::vector<std::string> edit{"--board", board,     "set-var", "Setup",  "--offset",
                                        "0x20",    "--value", "7",       "--size", "1"};
    ToolRun refused = run(edit);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "zlboard: the board " + board +
                               " is in use by another tool: waiting for it (at most 0.3 s)\n"
                               "zlboard: the board " +
                               board + " is in use by another tool, which still holds its lock " +
                               (folder_ / "board.lock").string() +
                               " after 0.3 s: nothing was run or changed; run this again once that tool is "
                               "done\n");
    EXPECT_EQ(fileState(board), before);

    held.release();
    succeed(edit);
    EXPECT_EQ(setupBytes(board, 0x20, 1), std::vector<uint8_t>{7});
}

// The exit code of runAsReader's child when zlboard could not be started as that user: as nobody,
// when a folder above the program is closed to other users (a clone under root's home).
constexpr int kReaderCannotRun = 122;

// Runs zlboard as a user who may read the lock file but not write it: as nobody when this process
// is root (whom no file mode stops), as this user otherwise. Output through files in `folder`.
ToolRun runAsReader(const std::vector<std::string> &arguments, const fs::path &folder)
{
    const std::string out = (folder / "reader.out").string(), err = (folder / "reader.err").string();
    std::vector<std::string> all{ZLBOARD_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        constexpr uid_t kNobody = 65534;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(120);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (o < 0 || e < 0 || dup2(o, STDOUT_FILENO) < 0 || dup2(e, STDERR_FILENO) < 0)
            _exit(121);
        execv(argv[0], argv.data());
        _exit(kReaderCannotRun);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(out);
    run.err = readFile(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

// A lock file the tool may read but not write (another user's, in a folder both may write, or one
// made read-only) is the board's lock all the same: a run waits for the tool holding it rather
// than saving over that tool's changes. Such a run used to go on without any lock.
// An import writes a board profile like an edit does: not while another tool holds that board.
TEST_F(zlboardLock, AnImportOverAHeldBoardIsLeftAsItWas)
{
    const std::string board = writeBoard(defaultProfile());
    const std::string recording = (folder_ / "r.jsonl").string();
    writeFile(recording,
              "{\"format\": \"zl-recording\", \"version\": 1}\n"
              "{\"t\": 1, \"call\": \"ZLIO_ReadMSR\", \"msr\": 416, \"result\": 1, \"value\": 7}\n");
    BoardWait wait("0.3");
    HeldBoard held(folder_ / "board.lock");
    const FileState before = fileState(board);
    const std::vector<std::string> import{"import", recording, "-o", board};
    ToolRun refused = run(import);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr("is in use by another tool, which still holds its lock"));
    EXPECT_EQ(fileState(board), before);

    held.release();
    succeed(import);
    EXPECT_THAT(readFile(board), HasSubstr("\"0x1A0\": \"0x0000000000000007\""));
}

TEST_F(zlboardLock, ALockFileThisUserCannotWriteIsWaitedFor)
{
    const std::string board = writeBoard(defaultProfile());
    const fs::path lock = folder_ / "board.lock";
    // The folder and the board open to the other user, so that only the lock keeps it off.
    fs::permissions(folder_, fs::perms::all);
    fs::permissions(board, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    writeFile(lock, "");
    fs::permissions(lock, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const int held = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const FileState before = fileState(board);

    BoardWait wait("0.3");
    ToolRun refused = runAsReader(
        {"--board", board, "set-var", "Setup", "--offset", "0x20", "--value", "7", "--size", "1"}, folder_);
    close(held);
    if (refused.exitCode == kReaderCannotRun)
        GTEST_SKIP() << "another user may not run " << ZLBOARD_PROGRAM << " here (a folder above it is "
                     << "closed to other users), so no other user's run can be tried";
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_THAT(refused.err, HasSubstr("is in use by another tool: waiting for it (at most 0.3 s)\n"));
    EXPECT_THAT(refused.err, HasSubstr("nothing was run or changed"));
    EXPECT_EQ(fileState(board), before);
}

TEST_F(zlboardLock, AWaitThatIsNoNumberOfSecondsIsRefused)
{
    const std::string board = writeBoard(defaultProfile());
    for (const char *given : {"soon", "-1", "5s", "4000"}) {
        SCOPED_TRACE(given);
        BoardWait wait(given);
        ToolRun r = run({"--board", board, "vars"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  std::string("zlboard: ZL_BOARD_WAIT=") + given +
                      ": expected the seconds a tool waits for a board another tool holds, a number from "
                      "0 to 3600\n");
    }
}

// A run killed while it saved leaves its temporary (16 MiB for a flash image). The next run on the
// board removes the board's own, holding the lock that every save of its files holds; another
// board's temporaries, and files only named much like one, stay.
TEST_F(zlboardLock, ARunRemovesTheTemporariesAKilledSaveOfItsBoardLeft)
{
    const std::string board = writeBoard(defaultProfile());
    const std::vector<std::string> stale{"board.json.0123abcd.tmp", "board.flash.bin.89abcdef.tmp"};
    const std::vector<std::string> kept{"other.json.0123abcd.tmp",      "other.flash.bin.89abcdef.tmp",
                                        "board.json.0123ABCD.tmp",      "board.json.0123abc.tmp",
                                        "board.json.0123abcd.tmp.keep", "board.json.tmp"};
    for (const std::string &name : stale)
        writeFile(folder_ / name, "left by a killed run");
    for (const std::string &name : kept)
        writeFile(folder_ / name, "someone else's");
    std::map<std::string, FileState> before = folderState(folder_);
    for (const std::string &name : stale)
        before.erase(name);

    succeed({"--board", board, "vars"});
    EXPECT_EQ(folderState(folder_), before);
}

} // namespace
