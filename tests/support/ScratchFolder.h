// A folder of a test's own under the system's temporary folder, "NAME.PID", one per name in a
// process: made empty at once and removed with everything in it when the object goes.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string &name)
        : path_(std::filesystem::temp_directory_path() / (name + "." + std::to_string(getpid())))
    {
        // A folder of the same name is left over from a run that did not end (process ids repeat):
        // start from nothing, so that no earlier file passes for one a test made.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

    // The names of the files in the folder, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto &entry : std::filesystem::directory_iterator(path_))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    std::filesystem::path path_;
};
