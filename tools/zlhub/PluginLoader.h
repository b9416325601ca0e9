// Loads the plug-in so that it builds its catalogue and registers its items
// with the host registry. The plug-in stays loaded for the life of the process:
// the host keeps calling the entry points it registered.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace zlhub {

class PluginLoader {
  public:
    // The plug-in beside the running executable.
    static std::string defaultPath();

    // Throws ToolError when the plug-in cannot be loaded, or when the library
    // loaded is not the plug-in, before any of its items is collected.
    static void load(const std::string &path);

#if !defined(_WIN32)
    // Loads the plug-in afresh, for a host that booted the board again: the plug-in a reload loaded
    // before is unloaded and the host registry cleared first, so that its items are built again on
    // the board as it is now. ToolError as load().
    static void reload(const std::string &path);
#endif

  private:
    // The path to hand to the system loader: absolute, because dlopen and
    // LoadLibrary search their library paths for a bare file name instead of
    // the current folder. Throws ToolError for an empty path or a directory.
    static std::filesystem::path resolve(const std::string &path);

    // Throws ToolError unless `exports` finds every one of the plug-in's
    // entry names (main, mainA, mainW) in the library itself: any other
    // library loads as well and merely registers no items.
    static void requireEntries(const std::filesystem::path &path,
                               const std::function<bool(const char *name)> &exports);
};

} // namespace zlhub
