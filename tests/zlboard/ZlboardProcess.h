// Runs the built zlboard program as a child process and captures what it prints.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ZlboardRun {
    int exitCode = -1; // -1: the program did not exit normally (killed by a signal)
    std::string out;
    std::string err;
};

// The output passes through files in `folder`, which must exist.
ZlboardRun runZlboard(const std::vector<std::string> &arguments, const std::filesystem::path &folder);

// Whole-file helpers for board profile fixtures.
std::string readFile(const std::filesystem::path &path);
void writeFile(const std::filesystem::path &path, const std::string &contents);
