// On Linux the library finds libzlio.so and libkernel32.so already loaded, because the tool links
// them: its calls reach the board the tool booted.
#include "tools/zlflash/FlashLibrary.h"

#include "tools/common/ToolError.h"

#include <fmt/format.h>

#include <dlfcn.h>

#include <filesystem>

namespace zlflash {

namespace FlashModule {

std::string besideExecutable(unsigned bits)
{
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw ToolError(fmt::format("cannot find the zlflash executable to locate the library beside it: {}; "
                                    "give --library FILE",
                                    error.message()));
    return (executable.parent_path() / fmt::format("libzlflash{}.so", bits)).string();
}

void *open(const std::string &path)
{
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        throw ToolError(fmt::format("cannot load the flash library: {}", dlerror()));
    return module;
}

void *symbol(void *module, const char *name)
{
    return dlsym(module, name);
}

const char *entryCommand()
{
    return "./zl flash";
}

} // namespace FlashModule

} // namespace zlflash
