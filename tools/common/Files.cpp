#include "tools/common/Files.h"

#include "tools/common/ToolError.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>

namespace Files {

namespace {

// Removes the temporary of a write that failed; the failure reported is the write's, not the
// removal's.
[[noreturn]] void discardTemporary(const std::string &temporary, const std::string &message)
{
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw ToolError(message);
}

} // namespace

std::vector<uint8_t> read(const std::string &path)
{
    // A directory opens as a file would and fails only at the first read.
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw ToolError(fmt::format("{}: cannot be read: it is a directory", path));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ToolError(fmt::format("{}: cannot be read: {}", path, std::strerror(errno)));
    // A read that fails may throw out of the stream buffer with a message that names no file.
    std::vector<uint8_t> bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure &e) {
        throw ToolError(fmt::format("{}: cannot be read: {}", path, e.code().message()));
    }
    if (in.bad())
        throw ToolError(fmt::format("{}: cannot be read: {}", path, std::strerror(errno)));
    return bytes;
}

std::string readText(const std::string &path)
{
    std::vector<uint8_t> bytes = read(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string temporaryOf(const std::string &path)
{
    return path + ".tmp";
}

void write(const std::string &path, const uint8_t *data, std::size_t size)
{
    const std::string temporary = temporaryOf(path);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            throw ToolError(fmt::format("{}: cannot be written: {}", temporary, std::strerror(errno)));
        out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
        out.close();
        if (!out)
            discardTemporary(temporary,
                             fmt::format("{}: cannot be written: {}", temporary, std::strerror(errno)));
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error)
        discardTemporary(temporary, fmt::format("{}: cannot be replaced: {}", path, error.message()));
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
