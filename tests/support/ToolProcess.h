// Runs a built program of the project as a child process and captures what it
// prints, for the tests of the command-line tools.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ToolRun {
    int exitCode = -1; // -1: the program did not exit normally (killed by a signal)
    std::string out;
    std::string err;
};

// Runs `program` with `arguments`, stdin from /dev/null; its output passes
// through files in `folder`, which must exist, and which are removed after.
ToolRun runTool(const std::string &program, const std::vector<std::string> &arguments,
                const std::filesystem::path &folder);

// A folder of a test's own under the system's temporary folder, "NAME.PID", made at once and removed
// with everything in it when the object goes.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string &name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Whole-file helpers for board profile fixtures.
std::string readFile(const std::filesystem::path &path);
void writeFile(const std::filesystem::path &path, const std::string &contents);
