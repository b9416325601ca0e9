// Replacing the board's files: the new bytes in one step, and a write that fails leaves the old file
// and no temporary.
#include "sim/core/AtomicFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "sim/core/BoardError.h"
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
    bool temporaryLeft() const { return fs::exists(folder_ / "board.json.saving"); }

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
            _exit(std::string(e.what()).rfind("cannot write flash image ", 0) == 0 ? 0 : 2);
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

} // namespace
