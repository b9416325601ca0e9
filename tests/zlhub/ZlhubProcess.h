// Runs the built zlhub program as a child process and captures what it prints.
#pragma once

#include <string>
#include <vector>

struct ZlhubRun {
    int exitCode = -1; // -1: the program did not exit normally (killed by a signal)
    std::string out;
    std::string err;
};

ZlhubRun runZlhub(const std::vector<std::string> &arguments);

// Whole-file helpers for board profile fixtures.
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &contents);
// A fresh path in a per-test temporary folder.
std::string temporaryPath(const std::string &name);
