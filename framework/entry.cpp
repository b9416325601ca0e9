// The loader's entry and the plug-in's exports.

#include "framework/items.h"

namespace {
constexpr uint32_t DLL_PROCESS_ATTACH = 1;
}

// Builds the catalogue when the process attaches; nothing is undone at
// detach, the objects live until the process ends.
extern "C" int STDCALL DllMain(HANDLE module, uint32_t reason, void *reserved)
{
    (void)module;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        RunStartupChains();
    return 1;
}

#if !defined(_WIN32)
// Linux has no DllMain: the load-time constructor attaches instead.
__attribute__((constructor)) static void AttachAtLoad()
{
    DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
}
#define ZL_EXPORT_AS(name) __asm__(name) __attribute__((visibility("default")))
#else
#define ZL_EXPORT_AS(name)
#endif

// The four-argument entry points a rundll32-style loader calls; they do
// nothing. A C++ function cannot be called main, so the symbol gets its name
// from the export table (Windows) or an assembler label (Linux).
extern "C" void STDCALL PluginMain(HANDLE window, HANDLE instance, const char *commandLine, int show)
    ZL_EXPORT_AS("main");
extern "C" void STDCALL PluginMainA(HANDLE window, HANDLE instance, const char *commandLine, int show)
    ZL_EXPORT_AS("mainA");
extern "C" void STDCALL PluginMainW(HANDLE window, HANDLE instance, const char *commandLine, int show)
    ZL_EXPORT_AS("mainW");

extern "C" void STDCALL PluginMain(HANDLE, HANDLE, const char *, int) {}

extern "C" void STDCALL PluginMainA(HANDLE window, HANDLE instance, const char *commandLine, int show)
{
    PluginMain(window, instance, commandLine, show);
}

extern "C" void STDCALL PluginMainW(HANDLE window, HANDLE instance, const char *commandLine, int show)
{
    PluginMain(window, instance, commandLine, show);
}
