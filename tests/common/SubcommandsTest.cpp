// The command-line frame every tool shares: --version, and the command nearest a mistyped one.
#include "ScratchFolder.h"
#include "ToolProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::MatchesRegex;

struct Tool {
    const char *program;
    const char *name;
    const char *typo;
    const char *suggestion;
};

const Tool tools[] = {
    {ZLHUB_PROGRAM, "zlhub", "lst", "did you mean list?"},
    {ZLBOARD_PROGRAM, "zlboard", "varz", "did you mean vars or var?"},
    {ZLCAPSULE_PROGRAM, "zlcapsule", "romm", "did you mean rom?"},
    {ZLFLASH_PROGRAM, "zlflash", "infoo", "did you mean info?"},
    {ZLBENCH_PROGRAM, "zlbench", "flsh", "did you mean flash?"},
};

class Subcommands : public testing::Test {
  protected:
    ToolRun run(const std::string &program, const std::vector<std::string> &arguments)
    {
        return runTool(program, arguments, folder_.path());
    }

    ScratchFolder folder_{"subcommands_test"};
};

TEST_F(Subcommands, EveryToolAnswersVersion)
{
    for (const Tool &tool : tools) {
        ToolRun result = run(tool.program, {"--version"});
        EXPECT_EQ(result.exitCode, 0) << tool.name << ": " << result.err;
        // "zlhub 0.1.0 (10f790e)": the project's version, and the git description where there is one.
        EXPECT_THAT(result.out,
                    MatchesRegex(std::string(tool.name) + " [0-9]+\\.[0-9]+\\.[0-9]+( \\([^)]+\\))?\n"))
            << tool.name;
        EXPECT_EQ(result.err, "") << tool.name;
    }
}

TEST_F(Subcommands, AMistypedCommandGetsTheNearest)
{
    for (const Tool &tool : tools) {
        ToolRun result = run(tool.program, {tool.typo});
        EXPECT_EQ(result.exitCode, 1) << tool.name;
        EXPECT_THAT(result.err, HasSubstr(tool.suggestion)) << tool.name;
        EXPECT_EQ(result.out, "") << tool.name;
    }
    // A word like no command gets no suggestion.
    ToolRun far = run(ZLBOARD_PROGRAM, {"zzzzzz"});
    EXPECT_EQ(far.exitCode, 1);
    EXPECT_THAT(far.err, testing::Not(HasSubstr("did you mean")));
}

} // namespace
