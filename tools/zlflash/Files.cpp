/*
 * Reads whole files into memory and replaces files by way of a temporary. Both functions report
 * failure as ToolError with the path and the system's reason.
 */
#include "tools/zlflash/Files.h"

#include "tools/common/ToolError.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace Files {

std::vector<uint8_t> read(const std::string &path)
{
    std::error_code error;
    // On Linux opening a directory for reading can succeed and fail later, so it is turned away
    // here with a clear message.
    if (std::filesystem::is_directory(path, error))
        throw ToolError(fmt::format("{}: cannot be read: it is a directory", path));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ToolError(fmt::format("{}: cannot be read: {}", path, std::strerror(errno)));
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        throw ToolError(fmt::format("{}: cannot be read: {}", path, std::strerror(errno)));
    return bytes;
}

void write(const std::string &path, const uint8_t *data, std::size_t size)
{
    // In the same folder as the target, since a rename cannot cross file systems; "a.bin" goes
    // through "a.bin.tmp".
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            throw ToolError(fmt::format("{}: cannot be written: {}", temporary, std::strerror(errno)));
        out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
        // Flushing brings out errors of buffered data while the old file is still in place. The
        // stream closes at the end of this scope, before the rename.
        if (!out.flush()) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw ToolError(fmt::format("{}: cannot be written: {}", temporary, std::strerror(errno)));
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw ToolError(fmt::format("{}: cannot be replaced: {}", path, error.message()));
    }
}

} // namespace Files
