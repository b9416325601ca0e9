// Runs the built zlboard program as a child process and captures what it prints.
#pragma once

#include "ToolProcess.h"

#include <filesystem>
#include <string>
#include <vector>

using ZlboardRun = ToolRun;

// The output passes through files in `folder`, which must exist.
ZlboardRun runZlboard(const std::vector<std::string> &arguments, const std::filesystem::path &folder);
