// Runs the built zlhub program as a child process and captures what it prints.
#pragma once

#include "ToolProcess.h"

#include <string>
#include <vector>

using ZlhubRun = ToolRun;

ZlhubRun runZlhub(const std::vector<std::string> &arguments);

// A fresh path in a per-test temporary folder.
std::string temporaryPath(const std::string &name);
