// Loads the plug-in so that it builds its catalogue and registers its items
// with the host registry. The plug-in stays loaded for the life of the process:
// the host keeps calling the entry points it registered.
#pragma once

#include <string>

class PluginLoader {
  public:
    // The plug-in beside the running executable.
    static std::string defaultPath();

    // Throws ToolError when the plug-in cannot be loaded.
    static void load(const std::string &path);
};
