#include "ZlboardProcess.h"

ZlboardRun runZlboard(const std::vector<std::string> &arguments, const std::filesystem::path &folder)
{
    return runTool(ZLBOARD_PROGRAM, arguments, folder);
}
