// What the recording proxies ZLIO.dll and ZLHUB.dll share: finding the real library they stand in
// front of and the recording (zlrecord.dll), and saying why they refuse to load. They carry no C or
// C++ runtime, so this is kernel32 alone.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "tools/zlrecord/RecordApi.h"

namespace ZlProxy {

// A message built in a fixed buffer, cut at its end.
class Text {
  public:
    Text &add(const char *text)
    {
        while (text != nullptr && *text != '\0' && length_ + 1 < sizeof buffer_)
            buffer_[length_++] = *text++;
        buffer_[length_] = '\0';
        return *this;
    }
    Text &add(uint32_t number)
    {
        char digits[12];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        char text[12];
        for (int i = 0; i < count; i++)
            text[i] = digits[count - 1 - i];
        text[count] = '\0';
        return add(text);
    }
    const char *c_str() const { return buffer_; }
    DWORD size() const { return length_; }

  private:
    char buffer_[1024] = {};
    DWORD length_ = 0;
};

// The message on stderr (when the program has one) and to a debugger.
inline void say(Text &message)
{
    message.add("\n");
    OutputDebugStringA(message.c_str());
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (err != nullptr && err != INVALID_HANDLE_VALUE)
        WriteFile(err, message.c_str(), message.size(), &written, nullptr);
}

// `name` in the folder of `module`, in `path` (false: too long).
inline bool besideModule(HMODULE module, const char *name, char (&path)[MAX_PATH * 2])
{
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return false;
    DWORD folder = length;
    while (folder > 0 && path[folder - 1] != '\\' && path[folder - 1] != '/')
        folder--;
    DWORD at = folder;
    for (const char *c = name; *c != '\0'; c++) {
        if (at + 1 >= sizeof path)
            return false;
        path[at++] = *c;
    }
    path[at] = '\0';
    return true;
}

// The real library: the path in the environment variable `variable`, else `realName` beside the
// proxy. Null, with the message said, when it cannot be loaded or is the proxy itself (a proxy
// must never stand in front of nothing, or of itself, and pass for a board).
inline HMODULE loadReal(HMODULE self, const char *proxyName, const char *variable, const char *realName)
{
    char path[MAX_PATH * 2];
    const DWORD fromEnvironment = GetEnvironmentVariableA(variable, path, sizeof path);
    if (fromEnvironment == 0 || fromEnvironment >= sizeof path) {
        if (!besideModule(self, realName, path)) {
            Text message;
            say(message.add(proxyName).add(" (recording): refused to load: its folder's path is too long"));
            return nullptr;
        }
    }
    const HMODULE real = LoadLibraryA(path);
    if (real == nullptr) {
        const DWORD error = GetLastError();
        Text message;
        say(message.add(proxyName)
                .add(" (recording): refused to load: the real library ")
                .add(path)
                .add(" cannot be loaded (Windows error ")
                .add(error)
                .add("); put the installed ")
                .add(proxyName)
                .add(" beside the proxy as ")
                .add(realName)
                .add(" or name it in ")
                .add(variable));
        return nullptr;
    }
    if (real == self) {
        Text message;
        say(message.add(proxyName)
                .add(" (recording): refused to load: ")
                .add(path)
                .add(" is this proxy itself, not the real library"));
        return nullptr;
    }
    return real;
}

// An entry GetProcAddress found, as the function type it is (through void (*)(), the type any
// function pointer may pass through).
template <typename Entry> Entry entryAs(FARPROC proc)
{
    return reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(proc));
}

// The proxy's entry `name` of the real library, or null with the message said.
inline FARPROC realEntry(HMODULE real, const char *proxyName, const char *name)
{
    const FARPROC entry = GetProcAddress(real, name);
    if (entry == nullptr) {
        Text message;
        say(message.add(proxyName).add(" (recording): refused to load: the real library has no ").add(name));
    }
    return entry;
}

// The recording of the process from zlrecord.dll beside the proxy, or null with the message said.
inline const ZlrecordApi *loadRecording(HMODULE self, const char *proxyName)
{
    char path[MAX_PATH * 2];
    HMODULE library = besideModule(self, "zlrecord.dll", path) ? LoadLibraryA(path) : nullptr;
    // One recording a process, to its end: a program that unloads and loads the driver again
    // must not start (and truncate) the file anew.
    HMODULE pinned = nullptr;
    if (library != nullptr)
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, path, &pinned);
    const auto entry = library != nullptr
                           ? entryAs<ZlrecordInterfaceEntry>(GetProcAddress(library, "ZlrecordInterface"))
                           : nullptr;
    const ZlrecordApi *api = entry != nullptr ? entry(proxyName) : nullptr;
    if (api == nullptr || api->size < sizeof(ZlrecordApi)) {
        Text message;
        say(message.add(proxyName).add(
            " (recording): refused to load: zlrecord.dll beside it is missing or too old"));
        if (library != nullptr)
            FreeLibrary(library);
        return nullptr;
    }
    return api;
}

// A proxy's DllMain: `attach` loads the real library (into `realModule`) and the recording at the
// process's load; unloaded by the program (not at its exit), the real library goes with the proxy,
// as it would have gone without it. The recording stays for the process (zlrecord.dll is pinned).
inline BOOL dllMain(HINSTANCE self, DWORD reason, LPVOID reserved, HMODULE realModule,
                    bool (*attach)(HMODULE))
{
    if (reason == DLL_PROCESS_DETACH) {
        if (reserved == nullptr && realModule != nullptr)
            FreeLibrary(realModule);
        return TRUE;
    }
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    DisableThreadLibraryCalls(self);
    return attach(self) ? TRUE : FALSE;
}

} // namespace ZlProxy
