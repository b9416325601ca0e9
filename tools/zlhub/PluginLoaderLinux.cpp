// On Linux the plug-in's constructor builds the catalogue while dlopen runs.
// It finds libzlio.so, libzlhub.so and libkernel32.so already loaded, because
// the tool links them: its items reach the same simulated board and registry.
#include "tools/zlhub/PluginLoader.h"

#include "tools/common/ToolError.h"

#include <fmt/format.h>

#include <dlfcn.h>

#include <filesystem>

std::string PluginLoader::defaultPath()
{
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw ToolError(fmt::format("cannot find the zlhub executable to locate the plug-in beside it: {}; "
                                    "give --plugin",
                                    error.message()));
    return (executable.parent_path() / "libzlbios32.so").string();
}

void PluginLoader::load(const std::string &path)
{
    if (dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr)
        throw ToolError(fmt::format("cannot load the plug-in: {}", dlerror()));
}
