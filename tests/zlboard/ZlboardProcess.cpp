/*
 * Runs zlboard in the test's scratch folder and gives the tests edited board profiles and checked
 * results: succeedJson goes through succeed, which goes through run to runZlboard.
 */
#include "ZlboardProcess.h"

ZlboardRun runZlboard(const std::vector<std::string> &arguments, const std::filesystem::path &folder)
{
    return runTool(ZLBOARD_PROGRAM, arguments, folder);
}

ZlboardTest::Json ZlboardTest::defaultProfile()
{
    return Json::parse(readFile(ZLBOARD_DEFAULT_PROFILE));
}

std::string ZlboardTest::writeBoard(const Json &profile) const
{
    std::string path = (folder_ / "board.json").string();
    writeFile(path, profile.dump(4) + "\n");
    return path;
}

ZlboardRun ZlboardTest::succeed(const std::vector<std::string> &arguments) const
{
    ZlboardRun result = run(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return result;
}

ZlboardTest::Json ZlboardTest::succeedJson(std::vector<std::string> arguments) const
{
    // Put in front of the subcommand; the vector is taken by value, so the caller's list stays
    // unchanged.
    arguments.insert(arguments.begin(), "--json");
    return Json::parse(succeed(arguments).out);
}
