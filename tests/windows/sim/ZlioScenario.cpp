// ZLIO.dll as a Windows library meets it: imported by undecorated name, with the board behind it,
// its kernel32 stand-ins handed out for import redirection, and its non-volatile state saved back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "zl/kernel32.h"
#include "zl/zlio.h"
#include "zlsim/control.h"

namespace {

// A null path boots the built-in default board. Tests call this first so that each starts from a
// fresh boot; ASSERT_EQ returns from the enclosing function, so the helper has to return void.
void bootDefault()
{
    char error[256];
    ASSERT_EQ(ZlsimBoot(nullptr, error, sizeof error), 1) << error;
}

TEST(ZlioScenario, PortsReachTheCmosAndUnclaimedPortsFloat)
{
    bootDefault();
    uint32_t value = 0;
    // The read reports success even though nothing answers at this port. Starting from 0 shows
    // that the all-ones value came from the read.
    ASSERT_EQ(GetPortVal(0x0C52, &value, 4), 1u);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    // Port 0x70 takes the CMOS index and port 0x71 its data. Bit 7 is set here (0xEE) and clear
    // when the index is selected again below, so the byte comes back only if that bit is not part
    // of the index.
    EXPECT_EQ(SetPortVal(0x70, 0x80 | 0x6E, 1), 1u);
    EXPECT_EQ(SetPortVal(0x71, 0x3C, 1), 1u);
    SetPortVal(0x70, 0x6E, 1);
    // The value still holds 0xFFFFFFFF, so expecting exactly 0x3C also requires a one-byte read to
    // clear the upper 24 bits.
    ASSERT_EQ(GetPortVal(0x71, &value, 1), 1u);
    EXPECT_EQ(value, 0x3Cu);
}

TEST(ZlioScenario, MappingRoundTripAndAllocation)
{
    bootDefault();
    HANDLE handle = nullptr;
    auto *p = static_cast<uint32_t *>(MapPhysToLin(0x7FD00000, 0x1000, &handle));
    ASSERT_NE(p, nullptr);
    p[3] = 0x424D4152;
    EXPECT_EQ(UnmapPhysicalMemory(handle, p), 1u);
    // A handle is good for one unmap; the second attempt reports 0.
    EXPECT_EQ(UnmapPhysicalMemory(handle, p), 0u);
    // A new mapping of the same physical address has to show the earlier write, so the data lives
    // in board memory and not in the mapping.
    p = static_cast<uint32_t *>(MapPhysToLin(0x7FD00000, 0x1000, &handle));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[3], 0x424D4152u);
    UnmapPhysicalMemory(handle, p);
    EXPECT_EQ(ZlsimLiveMappingCount(), 0u);
    // Across the end of the firmware-reserved block.
    EXPECT_EQ(MapPhysToLin(0x7FEFF000, 0x2000, &handle), nullptr);

    HANDLE block = nullptr;
    // 0x11000 bytes are 17 pages. The block must be page-aligned and lie wholly between 256 MiB
    // and 512 MiB, so its highest possible start is 0x1FFEF000. Widening to 64 bits keeps the sum
    // from wrapping.
    PHYS phys = AllocatePhysMemory(0x11000, &block);
    ASSERT_NE(phys, 0u);
    EXPECT_EQ(phys & 0xFFF, 0u);
    EXPECT_GE(uint64_t(phys), 0x10000000u);
    EXPECT_LE(uint64_t(phys) + 0x11000, 0x20000000u);
    EXPECT_EQ(FreePhysMemory(block), 1u);
    EXPECT_EQ(FreePhysMemory(block), 0u);
}

// What the handler saw, for the test to check: how often it ran and the last request address it
// was given.
struct MailboxContext {
    unsigned calls;
    uint32_t request;
};

// Firmware in the manner of the variable mailbox: the request block's address arrives in value 4.
void CDECL mailbox(uint8_t command, uint32_t registers[7], void *context)
{
    auto *c = static_cast<MailboxContext *>(context);
    c->calls++;
    c->request = registers[4];
    HANDLE handle = nullptr;
    auto *block = static_cast<uint32_t *>(MapPhysToLin(registers[4], 8, &handle));
    if (block != nullptr) {
        // The answer goes in the second dword of the 8-byte block: request 0x1000 with command
        // 0x90 gives 0x1090. If the mapping fails, the block stays untouched.
        block[1] = block[0] + command;
        UnmapPhysicalMemory(handle, block);
    }
}

TEST(ZlioScenario, SetPortValRegRaisesTheSmiWithTheRegisterBlock)
{
    bootDefault();
    MailboxContext context = {0, 0};
    // The handler gets the context by address, so the context must outlive any SMI with command
    // 0x90.
    ZlsimSetSmiHandler(0x90, &mailbox, &context);
    HANDLE handle = nullptr;
    auto *request = static_cast<uint32_t *>(MapPhysToLin(0x7FD00100, 8, &handle));
    ASSERT_NE(request, nullptr);
    request[0] = 0x1000;
    // The request address sits in element 4, the one the handler reads.
    ZlioRegs regs = {{0, 0, 0, 0, 0x7FD00100, 0, 0}};
    EXPECT_EQ(SetPortValReg(0xB2, 0x90, 1, regs), 1u);
    EXPECT_EQ(context.calls, 1u);
    EXPECT_EQ(context.request, 0x7FD00100u);
    // The handler wrote through its own mapping while this one was open, so both must view the
    // same memory.
    EXPECT_EQ(request[1], 0x1090u);
    UnmapPhysicalMemory(handle, request);
    // No handler is set for command 0x91, so the count stays at 1.
    SetPortValReg(0xB2, 0x91, 1, regs);
    EXPECT_EQ(context.calls, 1u);
}

TEST(ZlioScenario, MsrsReadSeededValuesAndFailOtherwise)
{
    bootDefault();
    uint64_t value = 0;
    ASSERT_EQ(ZLIO_ReadMSR(0x194, &value), 1u);
    EXPECT_EQ((value >> 17) & 7, 7u);
    // A marker value: a failed read must leave the caller's variable as it was.
    value = 0x5EED;
    EXPECT_EQ(ZLIO_ReadMSR(0x199, &value), 0u);
    EXPECT_EQ(value, 0x5EEDu);
}

TEST(ZlioScenario, Kernel32StandInsRunOnTheBoardsClock)
{
    bootDefault();
    // The casts must name the exact signature and STDCALL, because on 32-bit x86 the callee
    // removes the arguments from the stack.
    auto sleep = reinterpret_cast<void(STDCALL *)(uint32_t)>(ZlsimKernel32Proc("Sleep"));
    auto ticks = reinterpret_cast<uint32_t(STDCALL *)(void)>(ZlsimKernel32Proc("GetTickCount"));
    auto trace = reinterpret_cast<void(STDCALL *)(const char *)>(ZlsimKernel32Proc("OutputDebugStringA"));
    auto load = reinterpret_cast<HANDLE(STDCALL *)(const char *)>(ZlsimKernel32Proc("LoadLibraryA"));
    auto lookup =
        reinterpret_cast<void *(STDCALL *)(HANDLE, const char *)>(ZlsimKernel32Proc("GetProcAddress"));
    ASSERT_TRUE(sleep && ticks && trace && load && lookup);
    EXPECT_EQ(ZlsimKernel32Proc("CreateFileA"), nullptr);

    uint32_t start = ticks();
    sleep(250);
    // Exact equality is possible because Sleep advances the simulated clock; a host clock could
    // overshoot. The unsigned difference also stays right if the counter wraps.
    EXPECT_EQ(ticks() - start, 250u);

    trace("[C_ITEM] hello\n");
    ASSERT_EQ(ZlsimTraceCount(), 1u);
    EXPECT_STREQ(ZlsimTraceAt(0), "[C_ITEM] hello\n");

    HANDLE k32 = load("KERNEL32.dll");
    ASSERT_NE(k32, nullptr);
    EXPECT_EQ(load("user32.dll"), nullptr);
    auto firmware = reinterpret_cast<GetSystemFirmwareTableFn>(lookup(k32, "GetSystemFirmwareTable"));
    ASSERT_NE(firmware, nullptr);
    // The board's FADT: its size when the buffer is too small, then the table.
    uint8_t small[16] = {};
    EXPECT_EQ(firmware(0x41435049, 0x50434146, small, sizeof small), 276u);
    uint8_t fadt[512] = {};
    ASSERT_EQ(firmware(0x41435049, 0x50434146, fadt, sizeof fadt), 276u);
    // The table ID 0x50434146 stored little-endian is the bytes 46 41 43 50, the "FACP" that opens
    // the table.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(fadt), 4), "FACP");
    EXPECT_EQ(firmware(0x41435049, 0x54534554, fadt, sizeof fadt), 0u); // no "TEST" table
}

// Global because the callback receives the record alone, with no context pointer to reach a local.
ProgressRecord g_progress;

void CDECL progress(ProgressRecord record)
{
    g_progress = record;
}

TEST(ZlioScenario, Seg32CallbackHandsOnTheRecord)
{
    ProgressRecord record = {0x11223344, 0x1000, 0x1000, 0x3FF, 7};
    // Cleared first, so that a record left from an earlier call cannot satisfy the comparison.
    std::memset(&g_progress, 0, sizeof g_progress);
    EXPECT_EQ(SEG32_CALLBACK(reinterpret_cast<uintptr_t>(&progress), record), 1u);
    EXPECT_EQ(std::memcmp(&g_progress, &record, sizeof record), 0);
    // A zero callback address is reported as 0 instead of being called.
    EXPECT_EQ(SEG32_CALLBACK(0, record), 0u);
}

TEST(ZlioScenario, CmosSurvivesSaveAndReboot)
{
    std::string path = "zlsim-scenario-profile.json";
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("{ \"board\": { \"name\": \"scenario board\" } }\n", f);
    std::fclose(f);

    char error[512];
    ASSERT_EQ(ZlsimBoot(path.c_str(), error, sizeof error), 1) << error;
    SetPortVal(0x70, 0x78, 1);
    SetPortVal(0x71, 0xA5, 1);
    ASSERT_EQ(ZlsimSave(error, sizeof error), 1) << error;
    // The save replaces an existing file, too.
    ASSERT_EQ(ZlsimSave(error, sizeof error), 1) << error;

    // Booting the default board in between replaces the running state, so the 0xA5 read afterwards
    // must come from the saved profile.
    bootDefault();
    ASSERT_EQ(ZlsimBoot(path.c_str(), error, sizeof error), 1) << error;
    uint32_t value = 0;
    SetPortVal(0x70, 0x78, 1);
    GetPortVal(0x71, &value, 1);
    EXPECT_EQ(value, 0xA5u);
    // With the file gone, booting the same path must fail and explain why in the error buffer.
    std::remove(path.c_str());

    EXPECT_EQ(ZlsimBoot(path.c_str(), error, sizeof error), 0);
    EXPECT_NE(std::string(error).find("cannot be read"), std::string::npos) << error;
}

} // namespace
