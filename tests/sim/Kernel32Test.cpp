// The kernel32 stand-ins and the control interface the host tools use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "SimTestSupport.h"
#include "sim/core/FirmwareTables.h"
#include "sim/standins/BoardInstance.h"
#include "zl/kernel32.h"
#include "zlsim/control.h"

namespace {

// Boots a new board before each test, so that captured debug strings and the clock start from
// zero.
class Kernel32 : public testing::Test {
  protected:
    void SetUp() override { sim::boot(simtest::smallProfile()); }
};

TEST_F(Kernel32, LoadLibraryKnowsKernel32Alone)
{
    // The module name matches in either case and with or without its extension, but "kernel32.dl"
    // shows that a mere prefix of the full name is not enough.
    struct Case {
        const char *name;
        bool found;
    } cases[] = {{"kernel32.dll", true}, {"KERNEL32.DLL", true}, {"Kernel32", true},
                 {"kernel32.dl", false}, {"ntdll.dll", false},   {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadLibraryA(c.name) != nullptr, c.found);
    }
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
}

TEST_F(Kernel32, GetProcAddressResolvesTheSubsetOnTheKernel32Handle)
{
    HANDLE k32 = LoadLibraryA("kernel32.dll");
    ASSERT_NE(k32, nullptr);
    for (const char *name : {"OutputDebugStringA", "Sleep", "GetTickCount", "LoadLibraryA", "GetProcAddress",
                             "GetSystemFirmwareTable"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(GetProcAddress(k32, name), nullptr);
        // Both ways of looking a function up must give the same address.
        EXPECT_EQ(GetProcAddress(k32, name), ZlsimKernel32Proc(name));
    }
    // Unlike the module name, a function name has to match in case.
    EXPECT_EQ(GetProcAddress(k32, "getsystemfirmwaretable"), nullptr);
    EXPECT_EQ(GetProcAddress(k32, "CreateFileA"), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "Sleep"), nullptr);

    auto sleep = reinterpret_cast<void(STDCALL *)(uint32_t)>(GetProcAddress(k32, "Sleep"));
    // Sleeping moves the simulated clock, which counts microseconds: 7 ms become 7000.
    sleep(7);
    EXPECT_EQ(sim::board().clock().now(), 7000u);
}

TEST_F(Kernel32, FirmwareTableServiceAnswersNothingYet)
{
    auto get = reinterpret_cast<GetSystemFirmwareTableFn>(
        GetProcAddress(LoadLibraryA("kernel32.dll"), "GetSystemFirmwareTable"));
    ASSERT_NE(get, nullptr);
    uint8_t buffer[64];
    // The fill pattern shows whether the call touched the buffer, which zeros could not.
    std::memset(buffer, 0xCC, sizeof buffer);
    EXPECT_EQ(get(sim::FirmwareTables::kProviderAcpi, 0x50434146, buffer, sizeof buffer), 0u);
    EXPECT_EQ(buffer[0], 0xCC);
}

TEST_F(Kernel32, FirmwareTableServiceCopiesRegisteredTables)
{
    sim::board().firmwareTables().add(sim::FirmwareTables::kProviderAcpi, 0x50434146,
                                      {'F', 'A', 'C', 'P', 1, 2});
    auto get = reinterpret_cast<GetSystemFirmwareTableFn>(ZlsimKernel32Proc("GetSystemFirmwareTable"));
    uint8_t buffer[6] = {};
    // Too small: the size it needs, nothing copied.
    EXPECT_EQ(get(sim::FirmwareTables::kProviderAcpi, 0x50434146, buffer, 5), 6u);
    EXPECT_EQ(buffer[0], 0);
    // The return value is 6 here and in the short call alike, so a caller tells success by
    // comparing it with the size it passed: 6 is more than 5, but fits in 6.
    EXPECT_EQ(get(sim::FirmwareTables::kProviderAcpi, 0x50434146, buffer, 6), 6u);
    EXPECT_EQ(std::memcmp(buffer, "FACP\x01\x02", 6), 0);
}

TEST(Kernel32Profile, FirmwareTableFunctionCanBeAbsent)
{
    sim::Json profile = simtest::smallProfile();
    // Has to be set before the boot, which is why this test does without the fixture. The function
    // then vanishes from both lookups while the others stay.
    profile["kernel32"]["getSystemFirmwareTable"] = false;
    sim::boot(profile);
    EXPECT_EQ(GetProcAddress(LoadLibraryA("kernel32.dll"), "GetSystemFirmwareTable"), nullptr);
    EXPECT_EQ(ZlsimKernel32Proc("GetSystemFirmwareTable"), nullptr);
    EXPECT_NE(ZlsimKernel32Proc("Sleep"), nullptr);
}

TEST_F(Kernel32, DebugStringsAreCapturedVerbatimInOrder)
{
    OutputDebugStringA("[C_ITEM::GetItem] status 1\n");
    OutputDebugStringA("");
    // Null is skipped but the empty string is recorded, so the four calls in this test leave three
    // entries.
    OutputDebugStringA(nullptr);
    auto trace = reinterpret_cast<void(STDCALL *)(const char *)>(ZlsimKernel32Proc("OutputDebugStringA"));
    trace("tab\tand trailing  ");
    ASSERT_EQ(ZlsimTraceCount(), 3u);
    EXPECT_STREQ(ZlsimTraceAt(0), "[C_ITEM::GetItem] status 1\n");
    EXPECT_STREQ(ZlsimTraceAt(1), "");
    EXPECT_STREQ(ZlsimTraceAt(2), "tab\tand trailing  ");
    // An index one past the last entry gives null, so a caller can walk the trace without asking
    // for the count.
    EXPECT_EQ(ZlsimTraceAt(3), nullptr);
}

TEST_F(Kernel32, DebugStringsAreEchoedToStderrOnRequest)
{
    testing::internal::CaptureStderr();
    OutputDebugStringA("quiet\n");
    // Takes effect on the next call without a new boot. It is unset again below because the
    // environment belongs to the whole process and would reach later tests.
    setenv("ZL_TRACE_STDERR", "1", 1);
    OutputDebugStringA("echoed\n");
    unsetenv("ZL_TRACE_STDERR");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "echoed\n");
    // The echo comes on top of the capture: both strings are in the trace.
    EXPECT_EQ(ZlsimTraceCount(), 2u);
}

TEST(Control, BootFailureKeepsTheBoardAndReportsOneLine)
{
    sim::boot(simtest::smallProfile());
    OutputDebugStringA("before");
    // Well-formed JSON with a value of the wrong kind, so the message can name the key and not
    // just the file.
    simtest::TempProfile broken("{\n  \"msrs\": {\"0x1A0\": \"zero\"}\n}\n");
    char error[256];
    EXPECT_EQ(ZlsimBoot(broken.path().c_str(), error, sizeof error), 0);
    EXPECT_EQ(std::string(error),
              broken.path() + R"(: key msrs.0x1A0: got "zero" but expected a number or a "0x..." string)");
    // The string sent before the failed boot is still there, which shows the old board was not
    // replaced.
    EXPECT_EQ(ZlsimTraceCount(), 1u);

    char tiny[8];
    EXPECT_EQ(ZlsimBoot(broken.path().c_str(), tiny, sizeof tiny), 0);
    // The message is cut to fit: 7 characters and the terminator in 8 bytes. With a null buffer of
    // size 0 the return value alone reports the failure.
    EXPECT_EQ(std::strlen(tiny), 7u);
    EXPECT_EQ(ZlsimBoot(broken.path().c_str(), nullptr, 0), 0);
}

TEST(Control, BootReplacesTheBoard)
{
    sim::boot(simtest::smallProfile());
    OutputDebugStringA("old board");
    char error[256];
    ASSERT_EQ(ZlsimBoot(nullptr, error, sizeof error), 1) << error;
    // The trace belongs to the board, so the old board's string went with it.
    EXPECT_EQ(ZlsimTraceCount(), 0u);
    EXPECT_NE(sim::board().name().find("Z790"), std::string::npos);
}

// Globals because the hook is a plain function pointer. The test resets the count itself before
// installing the handler.
int g_smiCount;
uint32_t g_smiEsi;

// Counts calls for command 0x90, keeps the register at index 4, which the test sets as ESI, and
// answers in register 0. The context is dereferenced on each call, so it must stay valid while the
// handler is installed; the test passes a local and removes the handler before returning.
void CDECL countingSmi(uint8_t command, uint32_t registers[7], void *context)
{
    g_smiCount += command == 0x90;
    g_smiEsi = registers[4];
    registers[0] = *static_cast<uint32_t *>(context);
}

TEST(Control, TestHookHandlesAnSmi)
{
    sim::boot(simtest::smallProfile());
    g_smiCount = 0;
    uint32_t answer = 0xA5;
    ZlsimSetSmiHandler(0x90, &countingSmi, &answer);
    ZlsimSetSmiHandler(0x90, &countingSmi, &answer); // replaces, does not add a second handler
    sim::SmiRegisters regs;
    regs.value[sim::SmiRegisters::kEsi] = 0x7FD00000;
    sim::board().driver().writePortWithRegisters(0xB2, 1, 0x90, regs);
    EXPECT_EQ(g_smiCount, 1);
    EXPECT_EQ(g_smiEsi, 0x7FD00000u);
    // A null function removes the handler, so the same command written again leaves the count at
    // 1.
    ZlsimSetSmiHandler(0x90, nullptr, nullptr);
    sim::board().driver().writePort(0xB2, 1, 0x90);
    EXPECT_EQ(g_smiCount, 1);
    EXPECT_EQ(ZlsimLiveMappingCount(), 0u);
}

} // namespace
