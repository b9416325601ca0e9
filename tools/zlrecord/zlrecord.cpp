// zlrecord.dll: the one recording of a process that the recording proxies ZLIO.dll and ZLHUB.dll
// write through (RecordApi.h). It makes the file at the first call a proxy records, so that a
// process that loads the proxies and calls nothing (zlhub.exe's debugging parent, which imports the
// host library) makes no file, and ends it with an "end" or "gap" note when the process unloads it.
#include <windows.h>

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "tools/common/CallRecorder.h"
#include "tools/zlrecord/RecordApi.h"

namespace {

std::once_flag g_once;
std::unique_ptr<Recording::CallRecorder> g_recorder;
// The proxy that asked first, for the message when the file cannot be made.
char g_proxy[32] = "zlrecord.dll";
LARGE_INTEGER g_start{};
LARGE_INTEGER g_frequency{};

uint64_t sinceStart()
{
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const uint64_t ticks = static_cast<uint64_t>(now.QuadPart - g_start.QuadPart);
    const uint64_t frequency = static_cast<uint64_t>(g_frequency.QuadPart);
    return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

std::string environment(const char *name)
{
    char value[MAX_PATH * 2];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

std::string programName()
{
    char path[MAX_PATH * 2];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string name(path, length < sizeof path ? length : 0);
    const auto slash = name.find_last_of("\\/");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

void say(const std::string &message)
{
    const std::string line = message + "\n";
    OutputDebugStringA(line.c_str());
    DWORD written = 0;
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE)
        WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void open()
{
    const char *proxy = g_proxy;
    QueryPerformanceFrequency(&g_frequency);
    QueryPerformanceCounter(&g_start);
    std::string path = environment("ZL_RECORD");
    if (path.empty())
        path = "zlrecord-" + std::to_string(GetCurrentProcessId()) + ".jsonl";
    const uint32_t mapCap = Recording::mapCapFromEnvironment();
    std::string error;
    auto file = Recording::File::create(path, Recording::header("proxy", programName(), mapCap), error);
    if (!file) {
        say(std::string(proxy) + " (recording): no recording, the calls go on unrecorded: " + error);
        return;
    }
    g_recorder = std::make_unique<Recording::CallRecorder>(std::move(file), mapCap, sinceStart);
}

Recording::CallRecorder *recorder()
{
    try {
        std::call_once(g_once, open);
    } catch (...) {
    }
    return g_recorder.get();
}

std::array<uint32_t, 7> registerBlock(const uint32_t *registers)
{
    std::array<uint32_t, 7> block{};
    for (std::size_t i = 0; i < block.size(); i++)
        block[i] = registers[i];
    return block;
}

// Each entry records when there is a recording, and does nothing otherwise.
#define ZL_RECORD_WITH(call)                                                                                 \
    do {                                                                                                     \
        if (auto *r = recorder())                                                                            \
            r->call;                                                                                         \
    } while (0)

void CDECL getPortVal(uint16_t port, uint8_t size, uint32_t result, const uint32_t *value)
{
    ZL_RECORD_WITH(onGetPortVal(port, size, result, value));
}
void CDECL setPortVal(uint16_t port, uint32_t value, uint8_t size, uint32_t result)
{
    ZL_RECORD_WITH(onSetPortVal(port, value, size, result));
}
void CDECL beforeSetPortValReg(const uint32_t *registers)
{
    ZL_RECORD_WITH(beforeSetPortValReg(registerBlock(registers)));
}
void CDECL setPortValReg(uint16_t port, uint32_t value, uint8_t size, const uint32_t *registers,
                         uint32_t result)
{
    ZL_RECORD_WITH(onSetPortValReg(port, value, size, registerBlock(registers), result));
}
void CDECL mapPhysToLin(uint64_t phys, uint32_t length, const void *linear, uint64_t handle)
{
    ZL_RECORD_WITH(onMapPhysToLin(phys, length, linear, handle));
}
void CDECL beforeUnmap(uint64_t handle, const void *linear)
{
    ZL_RECORD_WITH(beforeUnmap(handle, linear));
}
void CDECL unmap(uint64_t handle, uint32_t result)
{
    ZL_RECORD_WITH(onUnmap(handle, result));
}
void CDECL allocatePhysMemory(uint32_t size, uint64_t phys, uint64_t handle)
{
    ZL_RECORD_WITH(onAllocatePhysMemory(size, phys, handle));
}
void CDECL freePhysMemory(uint64_t handle, uint32_t result)
{
    ZL_RECORD_WITH(onFreePhysMemory(handle, result));
}
void CDECL readMsr(uint32_t msr, uint32_t result, const uint64_t *value)
{
    ZL_RECORD_WITH(onReadMsr(msr, result, value));
}
void CDECL writeMsr(uint32_t msr, const uint64_t *value, uint32_t result)
{
    ZL_RECORD_WITH(onWriteMsr(msr, value, result));
}
void CDECL callback(const uint8_t *record17, uint32_t result)
{
    ZL_RECORD_WITH(onCallback(*reinterpret_cast<const uint8_t(*)[17]>(record17), result));
}
void CDECL registerItem(uint32_t item, uint32_t result)
{
    ZL_RECORD_WITH(onRegister(item, result));
}
void CDECL describe(uint32_t item, const void *descriptor)
{
    ZL_RECORD_WITH(onDescribe(item, descriptor));
}
void CDECL itemCall(const char *which, uint32_t item, int start, const void *status)
{
    ZL_RECORD_WITH(onItemCall(which, item, start != 0, status));
}
void CDECL note(const char *text, uint32_t item)
{
    if (auto *r = recorder()) {
        try {
            r->onNote(Recording::Json{{"note", text}, {"item", item}});
        } catch (...) {
        }
    }
}

#undef ZL_RECORD_WITH

const ZlrecordApi g_api = {
    sizeof(ZlrecordApi),
    getPortVal,
    setPortVal,
    beforeSetPortValReg,
    setPortValReg,
    mapPhysToLin,
    beforeUnmap,
    unmap,
    allocatePhysMemory,
    freePhysMemory,
    readMsr,
    writeMsr,
    callback,
    registerItem,
    describe,
    itemCall,
    note,
};

} // namespace

extern "C" __declspec(dllexport) const ZlrecordApi *CDECL ZlrecordInterface(const char *proxy)
{
    static bool named = false;
    if (!named && proxy != nullptr) {
        named = true;
        std::snprintf(g_proxy, sizeof g_proxy, "%s", proxy);
    }
    return &g_api;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    // The program is ending or unloading the proxies' recording: the file gets its closing note.
    if (reason == DLL_PROCESS_DETACH && g_recorder)
        g_recorder->close();
    return TRUE;
}
