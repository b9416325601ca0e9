/*
 * Puts the simulator's bounded read and whole-file replacement behind ToolError: each
 * sim::FileError is caught and leaves with its text unchanged, and the vector and text forms all
 * end in one read and one pointer-and-size write.
 */
#include "tools/common/Files.h"

#include "sim/core/AtomicFile.h"
#include "sim/core/BoundedFile.h"
#include "sim/core/FileError.h"
#include "tools/common/ToolError.h"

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
