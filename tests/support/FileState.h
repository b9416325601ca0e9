// What a test compares to show that a failing command changed none of the user's files: each file's
// bytes, modification time and mode.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>

struct FileState {
    std::string bytes;
    long long mtimeNs = 0;
    unsigned mode = 0;

    bool operator==(const FileState &other) const = default;
    friend std::ostream &operator<<(std::ostream &out, const FileState &state)
    {
        return out << "{" << state.bytes.size() << " bytes, mtime " << state.mtimeNs << " ns, mode 0"
                   << std::oct << state.mode << std::dec << "}";
    }
};

inline FileState fileState(const std::filesystem::path &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    // Read in one piece: the tests build without optimisation, and a byte-by-byte
    // read of a 16 MiB flash image or a 64 MiB profile takes seconds then.
    std::string bytes;
    if (S_ISREG(st.st_mode)) {
        std::ifstream in(path, std::ios::binary);
        bytes.resize(static_cast<size_t>(st.st_size));
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(in.gcount()));
    }
    return {bytes, (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
            unsigned(st.st_mode & 07777)};
}

// Every file in `folder` whose name starts with `prefix`.
inline std::map<std::string, FileState> folderState(const std::filesystem::path &folder,
                                                    const std::string &prefix = "")
{
    std::map<std::string, FileState> files;
    for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.rfind(prefix, 0) == 0)
            files[name] = fileState(entry.path());
    }
    return files;
}

inline unsigned modeOf(const std::filesystem::path &path)
{
    return fileState(path).mode;
}
