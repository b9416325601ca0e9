// Runs a built program of the project as a child process and captures what it
// prints, for the tests of the command-line tools.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ScratchFolder.h"

struct ToolRun {
    int exitCode = -1; // -1: the program did not exit normally (killed by a signal)
    std::string out;
    std::string err;
};

// Runs `program` with `arguments`, stdin from /dev/null; its output passes
// through files in `folder`, which must exist, and which are removed after.
ToolRun runTool(const std::string &program, const std::vector<std::string> &arguments,
                const std::filesystem::path &folder);

// Whole-file helpers for board profile fixtures.
std::string readFile(const std::filesystem::path &path);
void writeFile(const std::filesystem::path &path, const std::string &contents);
