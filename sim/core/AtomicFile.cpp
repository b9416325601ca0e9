#include "sim/core/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "sim/core/BoardError.h"

namespace sim {

void replaceFile(const std::filesystem::path &path, std::span<const uint8_t> bytes, const std::string &what)
{
    std::filesystem::path temporary = path;
    temporary += ".saving";
    std::error_code ignored;
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file)
            throw BoardError("cannot write " + what + " " + temporary.string() + ": " + std::strerror(errno));
        file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        file.close();
        if (!file) {
            const std::string reason = std::strerror(errno);
            std::filesystem::remove(temporary, ignored);
            throw BoardError("cannot write " + what + " " + temporary.string() + ": " + reason);
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, ignored);
        throw BoardError("cannot replace " + what + " " + path.string() + ": " + error.message());
    }
}

} // namespace sim
