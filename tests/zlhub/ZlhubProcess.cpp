/*
 * Runs the tool with a scratch folder named after this process, which both functions share.
 */
#include "ZlhubProcess.h"

#include <unistd.h>

#include <filesystem>

ZlhubRun runZlhub(const std::vector<std::string> &arguments)
{
    return runTool(ZLHUB_PROGRAM, arguments, std::filesystem::path(temporaryPath("x")).parent_path());
}

std::string temporaryPath(const std::string &name)
{
    // The process id keeps concurrent test programs apart.
    auto folder = std::filesystem::temp_directory_path() / ("zlhub_tool_test." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}
