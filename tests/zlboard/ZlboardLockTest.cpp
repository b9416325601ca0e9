// zlboard runs beside other runs on one board profile: each holds the board's lock from its load to
// its save, so that no run's save drops another's edit; a run that finds the board held too long
// gives up without changing it; and a run holding the lock clears what a killed run's save left.
#include "FileState.h"
#include "JsonBytes.h"
#include "ZlboardProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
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
