// On Linux the plug-in's constructor builds the catalogue while dlopen runs.
// It finds libzlio.so, libzlhub.so and libkernel32.so already loaded, because
// the tool links them: its items reach the same simulated board and registry.
#include "tools/zlhub/PluginLoader.h"

#include "tools/common/ToolError.h"
#include "zlsim/hub_registry.h"

#include <fmt/format.h>

#include <dlfcn.h>
#include <link.h>

namespace zlhub {

namespace {

// dlsym on a handle also searches the library's dependencies; an entry point
// counts only where the library itself defines it.
bool definesSymbol(void *library, const char *name)
{
    void *address = dlsym(library, name);
    if (address == nullptr)
        return false;
    link_map *own = nullptr;
    link_map *owner = nullptr;
    Dl_info info{};
    if (dlinfo(library, RTLD_DI_LINKMAP, &own) != 0 ||
        dladdr1(address, &info, reinterpret_cast<void **>(&owner), RTLD_DL_LINKMAP) == 0)
        return false;
    return owner == own;
}

// The plug-in reload() loaded last, null before the first.
void *g_reloaded = nullptr;

} // namespace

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
    std::filesystem::path absolute = resolve(path);
    void *library = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw ToolError(fmt::format("cannot load the plug-in: {}", dlerror()));
    requireEntries(absolute, [library](const char *name) { return definesSymbol(library, name); });
}

void PluginLoader::reload(const std::string &path)
{
    std::filesystem::path absolute = resolve(path);
    if (g_reloaded != nullptr) {
        ZlhubClear();
        // The plug-in's objects live in its own image: unloaded, its constructor builds them again.
        dlclose(g_reloaded);
        g_reloaded = nullptr;
    }
    void *library = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw ToolError(fmt::format("cannot load the plug-in: {}", dlerror()));
    g_reloaded = library;
    requireEntries(absolute, [library](const char *name) { return definesSymbol(library, name); });
}

} // namespace zlhub
