// The recording proxies under Wine, in front of the simulator's own ZLIO.dll and ZLHUB.dll copied
// into a scratch folder as the "real" libraries: every call answers as the real library's does and
// lands in the recording in order, the host calls around the driver calls they cause; without the
// real library (or with the proxy named as its own real library) the proxy refuses to load.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/common/RecordingFile.h"
#include "zl/zlhub.h"
#include "zl/zlio.h"

namespace {

using Recording::Json;
// The records are read into non-const Json, whose [] answers null for a key a record lacks (a const
// Json's [] of a missing key is undefined), so that a missing key fails a check cleanly.

// A path of the build (a Linux path) as Wine's Z: drive names it.
std::string windowsPath(const std::string &path)
{
    std::string out = "Z:" + path;
    for (char &c : out)
        if (c == '/')
            c = '\\';
    return out;
}

// A folder of the case's own under the temporary folder, with the files copied in.
struct Scratch {
    explicit Scratch(const std::string &name)
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        path = std::string(temp) + name + "-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(path.c_str(), nullptr);
    }
    std::string operator/(const std::string &file) const { return path + "\\" + file; }
    void copy(const char *from, const std::string &as) const
    {
        ASSERT_TRUE(CopyFileA(windowsPath(from).c_str(), (*this / as).c_str(), FALSE))
            << from << " -> " << as;
    }
    std::string path;
};

std::vector<Json> recording(const std::string &path)
{
    std::vector<Json> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(Json::parse(line));
    return lines;
}

template <typename Entry> Entry entry(HMODULE module, const char *name)
{
    return reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

void boot(HMODULE simulator)
{
    auto zlsimBoot = entry<int (*)(const char *, char *, uint32_t)>(simulator, "ZlsimBoot");
    ASSERT_NE(zlsimBoot, nullptr);
    char error[256];
    ASSERT_EQ(zlsimBoot(nullptr, error, sizeof error), 1) << error;
}

// The driver's functions of one module.
struct Driver {
    explicit Driver(HMODULE module)
        : getPortVal(entry<decltype(&GetPortVal)>(module, "GetPortVal")),
          setPortVal(entry<decltype(&SetPortVal)>(module, "SetPortVal")),
          setPortValReg(entry<decltype(&SetPortValReg)>(module, "SetPortValReg")),
          map(entry<decltype(&MapPhysToLin)>(module, "MapPhysToLin")),
          unmap(entry<decltype(&UnmapPhysicalMemory)>(module, "UnmapPhysicalMemory")),
          allocate(entry<decltype(&AllocatePhysMemory)>(module, "AllocatePhysMemory")),
          free(entry<decltype(&FreePhysMemory)>(module, "FreePhysMemory")),
          readMsr(entry<decltype(&ZLIO_ReadMSR)>(module, "ZLIO_ReadMSR")),
          writeMsr(entry<decltype(&ZLIO_WriteMSR)>(module, "ZLIO_WriteMSR")),
          callback(entry<decltype(&SEG32_CALLBACK)>(module, "SEG32_CALLBACK"))
    {
    }
    decltype(&GetPortVal) getPortVal;
    decltype(&SetPortVal) setPortVal;
    decltype(&SetPortValReg) setPortValReg;
    decltype(&MapPhysToLin) map;
    decltype(&UnmapPhysicalMemory) unmap;
    decltype(&AllocatePhysMemory) allocate;
    decltype(&FreePhysMemory) free;
    decltype(&ZLIO_ReadMSR) readMsr;
    decltype(&ZLIO_WriteMSR) writeMsr;
    decltype(&SEG32_CALLBACK) callback;
};

std::vector<ProgressRecord> g_progress;
void CDECL progress(ProgressRecord record)
{
    g_progress.push_back(record);
}

constexpr PHYS kReserved = 0x7FD00000; // the firmware-reserved block

// One run of calls of every kind; what each answered, as text, to compare a proxied run with a
// direct one.
std::vector<std::string> callEveryKind(const Driver &d)
{
    std::vector<std::string> answers;
    auto note = [&](const std::string &what, uint64_t a, uint64_t b = 0) {
        answers.push_back(what + " " + std::to_string(a) + " " + std::to_string(b));
    };
    uint32_t value = 0;
    note("SetPortVal", d.setPortVal(0x70, 0x6E, 1));
    note("SetPortVal", d.setPortVal(0x71, 0x3C, 1));
    note("SetPortVal", d.setPortVal(0x70, 0x6E, 1));
    note("GetPortVal", d.getPortVal(0x71, &value, 1), value);
    note("GetPortVal", d.getPortVal(0x0C52, &value, 4), value);
    uint64_t msr = 0;
    note("ZLIO_ReadMSR", d.readMsr(0x198, &msr), msr);
    note("ZLIO_ReadMSR", d.readMsr(0x12345678, &msr));
    HANDLE handle = nullptr;
    auto *bytes = static_cast<uint8_t *>(d.map(kReserved, 0x1000, &handle));
    note("MapPhysToLin", bytes != nullptr);
    if (bytes != nullptr) {
        note("crc", Recording::crc32(bytes, 0x1000));
        bytes[12] = 0x5A;
        // A software SMI with no handler behind its command, register 1 pointing into the mapping.
        ZlioRegs regs{{0, static_cast<uint32_t>(kReserved + 0xFF8), 0, 0, 0, 0, 0}};
        note("SetPortValReg", d.setPortValReg(0xB2, 0x7A, 1, regs));
        note("UnmapPhysicalMemory", d.unmap(handle, bytes));
    }
    note("MapPhysToLin", d.map(0x7FEFF000, 0x2000, &handle) != nullptr);
    HANDLE block = nullptr;
    const PHYS phys = d.allocate(0x11000, &block);
    note("AllocatePhysMemory", phys);
    note("FreePhysMemory", d.free(block));
    note("FreePhysMemory", d.free(block));
    ProgressRecord record{0x1000, 0x20000, 0x1000, 0xABCD, 3};
    note("SEG32_CALLBACK", d.callback(reinterpret_cast<uintptr_t>(&progress), record));
    note("SEG32_CALLBACK", d.callback(0, record));
    return answers;
}

TEST(ZlioProxy, ForwardsEveryCallUnchangedAndRecordsIt)
{
    Scratch scratch("zlrecord-calls");
    scratch.copy(ZLIO_PROXY, "ZLIO.dll");
    scratch.copy(ZLRECORD_DLL, "zlrecord.dll");
    scratch.copy(SIM_ZLIO, "ZLIO.real.dll");
    const std::string file = scratch / "calls.jsonl";
    SetEnvironmentVariableA("ZL_RECORD", file.c_str());
    SetEnvironmentVariableA("ZL_RECORD_MAP_CAP", "256");

    const HMODULE proxy = LoadLibraryA((scratch / "ZLIO.dll").c_str());
    ASSERT_NE(proxy, nullptr) << GetLastError();
    const HMODULE simulator = GetModuleHandleA((scratch / "ZLIO.real.dll").c_str());
    ASSERT_NE(simulator, nullptr) << "the proxy did not load the real library beside it";
    ASSERT_NE(simulator, proxy);

    boot(simulator);
    const auto direct = callEveryKind(Driver(simulator));
    const auto directProgress = g_progress;
    g_progress.clear();
    boot(simulator);
    const auto proxied = callEveryKind(Driver(proxy));
    EXPECT_EQ(proxied, direct);
    ASSERT_EQ(g_progress.size(), 1u);
    EXPECT_EQ(std::memcmp(&g_progress[0], &directProgress[0], sizeof(ProgressRecord)), 0);

    auto lines = recording(file);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0]["format"], "zl-recording");
    EXPECT_EQ(lines[0]["source"], "proxy");
    EXPECT_EQ(lines[0]["width"], sizeof(void *) * 8);
    EXPECT_EQ(lines[0]["program"], "zlrecord_scenario.exe");
    EXPECT_EQ(lines[0]["mapCap"], 256);
    // Only the proxied run is there, one record a call, in order, each answer as it came back.
    std::vector<std::string> calls;
    for (std::size_t i = 1; i < lines.size(); i++)
        calls.push_back(lines[i]["call"].get<std::string>());
    const std::vector<std::string> expected = {
        "SetPortVal",     "SetPortVal",          "SetPortVal",     "GetPortVal",
        "GetPortVal",     "ZLIO_ReadMSR",        "ZLIO_ReadMSR",   "MapPhysToLin",
        "SetPortValReg",  "UnmapPhysicalMemory", "MapPhysToLin",   "AllocatePhysMemory",
        "FreePhysMemory", "FreePhysMemory",      "SEG32_CALLBACK", "SEG32_CALLBACK"};
    ASSERT_EQ(calls, expected);
    EXPECT_EQ(lines[4]["value"], 0x3C);
    EXPECT_EQ(lines[4]["port"], 0x71);
    Json &mapped = lines[8];
    EXPECT_EQ(mapped["phys"], kReserved);
    EXPECT_EQ(mapped["mapping"], 1);
    EXPECT_EQ(mapped["bytes"]["length"], 256);
    EXPECT_EQ(mapped["bytes"]["data"].size(), 16u);
    EXPECT_EQ("crc " + std::to_string(mapped["bytes"]["crc32"].get<uint32_t>()) + " 0", proxied[8]);
    Json &smi = lines[9];
    EXPECT_EQ(smi["registers"][1], kReserved + 0xFF8);
    ASSERT_EQ(smi["buffers"].size(), 1u) << smi.dump();
    EXPECT_EQ(smi["buffers"][0]["register"], 1);
    EXPECT_EQ(smi["buffers"][0]["mapping"], 1);
    // From the address to the mapping's end: eight bytes.
    EXPECT_EQ(smi["buffers"][0]["before"].size(), 1u);
    EXPECT_EQ(smi["buffers"][0]["before"][0].get<std::string>().size(), 8u * 3 - 1);
    Json &unmapped = lines[10];
    EXPECT_EQ(unmapped["mapping"], 1);
    // The range as mapped (line 9, after the header) but for the byte the program stored.
    EXPECT_EQ(unmapped["bytes"]["sameAs"], 9) << unmapped.dump();
    EXPECT_EQ(unmapped["bytes"]["changes"], (Json{{{"at", 12}, {"data", {"5A"}}}})) << unmapped.dump();
    EXPECT_NE(unmapped["bytes"]["crc32"], mapped["bytes"]["crc32"]);
    EXPECT_EQ(lines[11]["result"], false);
    EXPECT_EQ(lines[12]["block"], 1);
    EXPECT_EQ(lines[13]["block"], 1);
    EXPECT_EQ(lines[14]["result"], 0);
    EXPECT_EQ(lines[15]["record"], (Json{"00 10 00 00 00 00 02 00 00 10 00 00 CD AB 00 00", "03"}));
    EXPECT_EQ(lines[15]["result"], 1);
    EXPECT_EQ(lines[16]["result"], 0);
}

// Loads the proxy of `folder` with stderr going to a file, and answers what it said there.
std::string loadRefused(const Scratch &scratch, HMODULE &module)
{
    const std::string said = scratch / "stderr.txt";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE err = CreateFileA(said.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE old = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, err);
    module = LoadLibraryA((scratch / "ZLIO.dll").c_str());
    SetStdHandle(STD_ERROR_HANDLE, old);
    CloseHandle(err);
    std::ifstream in(said, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ZlioProxy, RefusesToLoadWithoutTheRealLibrary)
{
    struct Case {
        const char *name;
        bool realBeside;   // the simulator's library beside the proxy as ZLIO.real.dll
        const char *named; // what ZL_RECORD_ZLIO names, in the folder ("" unset)
        const char *said;
    };
    const Case cases[] = {
        {"none", false, "", "cannot be loaded"},
        {"missing", true, "absent.dll", "cannot be loaded"},
        {"itself", true, "ZLIO.dll", "is this proxy itself"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch(std::string("zlrecord-refuse-") + c.name);
        scratch.copy(ZLIO_PROXY, "ZLIO.dll");
        scratch.copy(ZLRECORD_DLL, "zlrecord.dll");
        if (c.realBeside)
            scratch.copy(SIM_ZLIO, "ZLIO.real.dll");
        const std::string file = scratch / "refused.jsonl";
        SetEnvironmentVariableA("ZL_RECORD", file.c_str());
        SetEnvironmentVariableA("ZL_RECORD_ZLIO", *c.named != '\0' ? (scratch / c.named).c_str() : nullptr);
        HMODULE module = nullptr;
        const std::string said = loadRefused(scratch, module);
        SetEnvironmentVariableA("ZL_RECORD_ZLIO", nullptr);
        EXPECT_EQ(module, nullptr);
        EXPECT_NE(said.find("ZLIO.dll (recording): refused to load"), std::string::npos) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES)
            << "a refused proxy made a recording";
    }
}

#if defined(ZLHUB_PROXY)

// A plug-in's item of the test's own: its get reads the CMOS through the driver proxy.
decltype(&GetPortVal) g_getPort;
int g_described;
void CDECL describeItem(ItemDescriptor *out)
{
    g_described++;
    *out = ItemDescriptor{0x01020003, "Test item", 0, 5, 0, 1, 0, nullptr, 0, 9};
}
ItemStatus *CDECL getItem(ItemStatus *status)
{
    uint32_t value = 0;
    g_getPort(0x71, &value, 1);
    status->status = STATUS_SUCCESS;
    status->value = value;
    if (status->data != nullptr && status->dataSize >= 1)
        status->data[0] = 0xEE;
    return status;
}
ItemStatus *CDECL setItem(ItemStatus *status)
{
    status->status = STATUS_NOT_SUPPORTED;
    return status;
}

TEST(ZlhubProxy, WrapsEachRegistrationAndRecordsTheHostCallsAroundTheDriverCalls)
{
    Scratch scratch("zlrecord-hub");
    scratch.copy(ZLIO_PROXY, "ZLIO.dll");
    scratch.copy(ZLHUB_PROXY, "ZLHUB.dll");
    scratch.copy(ZLRECORD_DLL, "zlrecord.dll");
    scratch.copy(SIM_ZLIO, "ZLIO.real.dll");
    scratch.copy(SIM_ZLHUB, "ZLHUB.real.dll");
    // The proxies of this folder write their own zlrecord.dll's recording, both into one file.
    const std::string file = scratch / "hub.jsonl";
    SetEnvironmentVariableA("ZL_RECORD", file.c_str());
    const HMODULE zlio = LoadLibraryA((scratch / "ZLIO.dll").c_str());
    ASSERT_NE(zlio, nullptr);
    const HMODULE hub = LoadLibraryA((scratch / "ZLHUB.dll").c_str());
    ASSERT_NE(hub, nullptr) << GetLastError();
    boot(GetModuleHandleA((scratch / "ZLIO.real.dll").c_str()));
    g_getPort = entry<decltype(&GetPortVal)>(zlio, "GetPortVal");

    // The simulated host's catalogue, read through the proxy.
    auto count = entry<uint32_t (*)()>(hub, "ZlhubCount");
    auto entryAt = entry<int (*)(uint32_t, DescribeEntry *, ItemEntry *, ItemEntry *)>(hub, "ZlhubEntryAt");
    auto clear = entry<void (*)()>(hub, "ZlhubClear");
    ASSERT_TRUE(count && entryAt && clear);
    clear();
    auto registerItem = entry<decltype(&Register)>(hub, "Register");
    // One more than the pool of thunks: the last goes to the host unwrapped.
    constexpr uint32_t kPool = 1024;
    for (uint32_t i = 0; i <= kPool; i++)
        ASSERT_EQ(registerItem(&describeItem, &getItem, i == 0 ? nullptr : &setItem), 1u);
    ASSERT_EQ(count(), kPool + 1);

    DescribeEntry describe = nullptr;
    ItemEntry get = nullptr, set = nullptr;
    ASSERT_EQ(entryAt(0, &describe, &get, &set), 1);
    EXPECT_NE(describe, &describeItem) << "the host got the plug-in's own entry";
    EXPECT_EQ(set, nullptr) << "a null entry was wrapped";
    ItemDescriptor d{};
    describe(&d);
    EXPECT_EQ(g_described, 1);
    EXPECT_EQ(d.id, 0x01020003u);
    uint8_t area[2] = {0x11, 0x22};
    ItemStatus status{STATUS_NOT_ANSWERED, 0, 0, 0, 0, 0, sizeof area, area};
    EXPECT_EQ(get(&status), &status);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(area[0], 0xEE);
    DescribeEntry lastDescribe = nullptr;
    ItemEntry lastGet = nullptr, lastSet = nullptr;
    ASSERT_EQ(entryAt(kPool, &lastDescribe, &lastGet, &lastSet), 1);
    EXPECT_EQ(lastDescribe, &describeItem);
    EXPECT_EQ(lastSet, &setItem);
    // A cleared host numbers its registrations from 0 again, and so does the recording.
    clear();
    ASSERT_EQ(registerItem(&describeItem, &getItem, &setItem), 1u);
    EXPECT_EQ(count(), 1u);
    clear();

    auto lines = recording(file);
    // From the first registration on.
    std::size_t at = 0;
    while (at < lines.size() && lines[at].value("host", "") != "register")
        at++;
    ASSERT_LT(at + kPool + 5, lines.size());
    for (uint32_t i = 0; i < kPool; i++)
        ASSERT_EQ(lines[at + i],
                  (Json{{"t", lines[at + i]["t"]}, {"host", "register"}, {"item", i}, {"result", 1}}));
    at += kPool;
    EXPECT_EQ(lines[at]["note"], "unwrapped");
    EXPECT_EQ(lines[at]["item"], kPool);
    EXPECT_EQ(lines[at + 1]["item"], kPool);
    EXPECT_EQ(lines[at + 2]["host"], "describe");
    EXPECT_EQ(lines[at + 2]["descriptor"]["name"], "Test item");
    EXPECT_EQ(lines[at + 3]["host"], "get");
    EXPECT_EQ(lines[at + 3]["phase"], "start");
    EXPECT_EQ(lines[at + 3]["data"], (Json{"11 22"}));
    // The driver call the get caused stands between its start and its end.
    EXPECT_EQ(lines[at + 4]["call"], "GetPortVal");
    EXPECT_EQ(lines[at + 5]["host"], "get");
    EXPECT_EQ(lines[at + 5]["phase"], "end");
    EXPECT_EQ(lines[at + 5]["status"], STATUS_SUCCESS);
    EXPECT_EQ(lines[at + 5]["value"], lines[at + 4]["value"]);
    EXPECT_EQ(lines[at + 5]["data"], (Json{"EE 22"}));
    ASSERT_LT(at + 6, lines.size());
    EXPECT_EQ(lines[at + 6].value("host", ""), "register") << lines[at + 6].dump();
    EXPECT_EQ(lines[at + 6].value("item", -1), 0);
}

#endif

} // namespace
