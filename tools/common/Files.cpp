#include "tools/common/Files.h"

#include "sim/core/AtomicFile.h"
#include "sim/core/BoundedFile.h"
#include "sim/core/FileError.h"
#include "tools/common/ToolError.h"

#include <filesystem>
#include <span>

namespace Files {

namespace {

constexpr const char *kWhat = "file";

} // namespace

std::vector<uint8_t> read(const std::string &path, Limit limit)
{
    try {
        return sim::readBoundedFile(path, limit.bytes, limit.what);
    } catch (const sim::FileError &e) {
        throw ToolError(e.what());
    }
}

std::string readText(const std::string &path, Limit limit)
{
    // The string is built from the byte range, so an embedded zero byte is kept and line endings
    // are not converted.
    std::vector<uint8_t> bytes = read(path, limit);
    return std::string(bytes.begin(), bytes.end());
}

void checkWritable(const std::string &path)
{
    try {
        sim::checkReplaceable(path, kWhat);
    } catch (const sim::FileError &e) {
        throw ToolError(e.what());
    }
}

std::string boardFileNamed(const std::string &path, const std::string &profile)
{
    namespace fs = std::filesystem;
    std::error_code error;
    auto where = [&error](const fs::path &file) {
        fs::path found = fs::weakly_canonical(fs::absolute(file, error), error);
        return error ? fs::absolute(file).lexically_normal() : found;
    };
    const fs::path target = where(path);
    const fs::path board(profile);
    const std::string stem = board.stem().string();
    const std::pair<fs::path, const char *> files[] = {
        {board, "the board profile"},
        {board.parent_path() / ((stem.empty() ? std::string("board") : stem) + ".flash.bin"),
         "the board's flash image"},
        {fs::path(profile + ".lock"), "the board's lock file"},
    };
    for (const auto &[file, what] : files) {
        if (where(file) == target)
            return what;
    }
    return {};
}

void write(const std::string &path, const uint8_t *data, std::size_t size)
{
    try {
        // Only sim::FileError is translated; another exception, such as std::bad_alloc, passes
        // through as it is.
        sim::replaceFile(path, std::span<const uint8_t>(data, size), kWhat);
    } catch (const sim::FileError &e) {
        throw ToolError(e.what());
    }
}

void write(const std::string &path, const std::vector<uint8_t> &bytes)
{
    write(path, bytes.data(), bytes.size());
}

void writeText(const std::string &path, const std::string &text)
{
    write(path, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

} // namespace Files
