/*
 * Holds the platform-neutral half of loading: the path check that runs before the system loader is
 * called and the export check that runs after it. Each platform's load calls resolve first and
 * passes requireEntries a lookup for the library it has just loaded.
 */
#include "tools/zlhub/PluginLoader.h"

#include "tools/common/ToolError.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

namespace zlhub {

namespace {

constexpr const char *entryNames[] = {"main", "mainA", "mainW"};

} // namespace

std::filesystem::path PluginLoader::resolve(const std::string &path)
{
    if (path.empty())
        throw ToolError("the plug-in path is empty: expected the plug-in's library file");
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        throw ToolError(fmt::format("{}: cannot make the plug-in path absolute: {}", path, error.message()));
    // With an error code is_directory does not throw, and it returns false for a path that does
    // not exist, so a missing file is left for the system loader to report.
    if (std::filesystem::is_directory(absolute, error))
        throw ToolError(
            fmt::format("{}: is a directory; expected the plug-in's library file", absolute.string()));
    return absolute;
}

void PluginLoader::requireEntries(const std::filesystem::path &path,
                                  const std::function<bool(const char *name)> &exports)
{
    std::vector<const char *> missing;
    // Runs through all the names before throwing, so that one message lists every entry that is
    // missing.
    for (const char *name : entryNames)
        if (!exports(name))
            missing.push_back(name);
    if (!missing.empty())
        throw ToolError(fmt::format("{}: not the plug-in: it exports no {}; expected main, mainA and mainW",
                                    path.string(), fmt::join(missing, ", ")));
}

} // namespace zlhub
