// Runs a built program of the project as a child process and captures what it
// prints, for the tests of the command-line tools.
#pragma once

#include <cstdint>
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

// What a started program needs beyond its arguments.
struct ToolLimits {
    // The most bytes the program may write to one file (RLIMIT_FSIZE), with SIGXFSZ ignored so
    // that a write past it fails as on a full disk (EFBIG); 0: no limit. The output files count too.
    uint64_t fileSize = 0;
};

// A program started and not yet waited for, so that several run at once.
struct StartedTool {
    int pid = -1;
    std::string outPath;
    std::string errPath;
};

// Starts `program` as runTool does and returns at once; finishTool waits for it. Each start has
// output files of its own.
StartedTool startTool(const std::string &program, const std::vector<std::string> &arguments,
                      const std::filesystem::path &folder, const ToolLimits &limits = {});
ToolRun finishTool(const StartedTool &started);

// Whole-file helpers for board profile fixtures.
std::string readFile(const std::filesystem::path &path);
void writeFile(const std::filesystem::path &path, const std::string &contents);
