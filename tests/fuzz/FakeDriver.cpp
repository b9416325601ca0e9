/*
 * Answers the driver library's and kernel32's calls from one process-wide State, which the targets
 * fill through the fuzz functions. A physical range is looked for in the flash window, then in the
 * allocated blocks, and is otherwise copied from the placed pieces into a buffer that lives until
 * it is unmapped. Port writes either work the CMOS bytes or run the target's SMI handler, which
 * gets at the library's buffers through Reach. Mappings and blocks are tallied on the way, so that
 * Leftovers can report them.
 */
#include "tests/fuzz/FakeDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "flash/transport.h"
#include "platform/acpi.h"
#include "sim/core/Endian.h"
#include "zl/kernel32.h"

namespace fuzz {
namespace {

// Both the distance between blocks and the largest block allowed, so that no block can reach into
// the next one's step.
constexpr uint32_t kAllocationStep = 0x100000;
constexpr uint32_t kLargestCopy = 0x100000;

struct Allocation {
    uint32_t phys;
    std::vector<uint8_t> bytes;
};

struct State {
    std::vector<uint8_t> window;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> placed; // later pieces over earlier ones
    std::map<uintptr_t, std::unique_ptr<Allocation>> allocations;  // by handle
    std::map<void *, std::unique_ptr<uint8_t[]>> copies;           // mappings of placed memory
    // Counted apart from copies, since a mapping of the window or of a block adds no entry there.
    size_t liveMappings = 0;
    SmiHandler smi;
    FirmwareTableLookup firmwareTable;
    uint8_t cmos[128] = {};
    uint8_t cmosIndex = 0;
};

State &state()
{
    static State s;
    return s;
}

// The placed bytes of [phys, phys + length), zeros where nothing was placed.
void readPlaced(uint32_t phys, uint8_t *out, uint32_t length)
{
    std::memset(out, 0, length);
    // Ends are 64-bit, so a range up to the 4 GiB limit does not wrap to 0. For 16 bytes read at
    // 0x1008 over a 16-byte piece at 0x1000, from is 0x1008 and to is 0x1010: 8 bytes are copied
    // and 8 stay zero.
    const uint64_t end = uint64_t(phys) + length;
    for (const auto &[at, bytes] : state().placed) {
        const uint64_t from = std::max<uint64_t>(at, phys);
        const uint64_t to = std::min<uint64_t>(uint64_t(at) + bytes.size(), end);
        if (from < to)
            std::memcpy(out + (from - phys), bytes.data() + (from - at), to - from);
    }
}

Allocation *allocationAt(uint64_t phys, uint64_t length)
{
    for (auto &[handle, a] : state().allocations) {
        if (phys >= a->phys && phys + length <= a->phys + a->bytes.size())
            return a.get();
    }
    return nullptr;
}

uint32_t STDCALL firmwareTable(uint32_t provider, uint32_t id, void *buffer, uint32_t size)
{
    if (provider != ACPI_PROVIDER || !state().firmwareTable)
        return 0;
    uint32_t address = state().firmwareTable(id);
    if (address == 0)
        return 0;
    // The table's length field decides how much there is, as in the firmware.
    uint8_t header[8];
    readPlaced(address, header, sizeof header);
    uint32_t length = sim::readLe32(header + 4);
    // A buffer that is too small is left alone and the needed length is still returned, so a
    // caller can ask for the size first.
    if (length <= size)
        readPlaced(address, static_cast<uint8_t *>(buffer), length);
    return length;
}

} // namespace

void Reset()
{
    // The SMI handler, the table lookup and the CMOS bytes outlive this. Blocks and copies are
    // freed, so pointers into them must not be used afterwards.
    State &s = state();
    s.placed.clear();
    s.allocations.clear();
    s.copies.clear();
    s.liveMappings = 0;
}

void Place(uint32_t phys, const uint8_t *bytes, size_t length)
{
    state().placed.emplace_back(phys, std::vector<uint8_t>(bytes, bytes + length));
}

void SetCmos(uint8_t index, uint8_t value)
{
    state().cmos[index & 0x7F] = value;
}

uint8_t *Window()
{
    State &s = state();
    if (s.window.empty())
        s.window.assign(FLASH_WINDOW_SIZE, 0xFF);
    return s.window.data();
}

uint8_t *Reach(uint64_t phys, uint32_t length)
{
    if (phys >= FLASH_WINDOW_BASE && phys + length <= uint64_t(FLASH_WINDOW_BASE) + FLASH_WINDOW_SIZE)
        return Window() + (phys - FLASH_WINDOW_BASE);
    // The whole range has to lie in one block; placed memory gives null, as it is seen only
    // through copies.
    Allocation *a = allocationAt(phys, length);
    return a == nullptr ? nullptr : a->bytes.data() + (phys - a->phys);
}

void SetSmiHandler(SmiHandler handler)
{
    state().smi = std::move(handler);
}

void SetFirmwareTable(FirmwareTableLookup lookup)
{
    state().firmwareTable = std::move(lookup);
}

std::string Leftovers()
{
    const State &s = state();
    std::string text;
    if (s.liveMappings != 0)
        text = std::to_string(s.liveMappings) + " mappings";
    if (!s.allocations.empty())
        text += (text.empty() ? "" : ", ") + std::to_string(s.allocations.size()) + " allocations";
    return text;
}

} // namespace fuzz

using fuzz::state;

extern "C" {

// CMOS answers through its index and data ports; every other port reads 0.
uint32_t STDCALL GetPortVal(uint16_t port, uint32_t *value, uint8_t)
{
    *value = port == 0x71 ? state().cmos[state().cmosIndex & 0x7F] : 0;
    return 1;
}

uint32_t STDCALL SetPortValReg(uint16_t port, uint32_t value, uint8_t, ZlioRegs regs)
{
    // The registers arrive by value, so what the handler changes in them is not seen by the
    // caller; it answers through memory.
    if (port == SMI_COMMAND_PORT && state().smi)
        state().smi(static_cast<uint8_t>(value), regs);
    return 1;
}

uint32_t STDCALL SetPortVal(uint16_t port, uint32_t value, uint8_t size)
{
    // Port 0x70 picks the byte that 0x71 then reads or writes; bit 7 of the index is masked off on
    // use, so 0xEE picks byte 0x6E.
    if (port == 0x70)
        state().cmosIndex = static_cast<uint8_t>(value);
    else if (port == 0x71)
        state().cmos[state().cmosIndex & 0x7F] = static_cast<uint8_t>(value);
    ZlioRegs regs = {};
    return SetPortValReg(port, value, size, regs);
}

void *STDCALL MapPhysToLin(PHYS phys, uint32_t length, HANDLE *handle)
{
    auto &s = state();
    *handle = nullptr;
    if (length == 0)
        return nullptr;
    uint8_t *linear = fuzz::Reach(phys, length);
    if (linear == nullptr) {
        if (length > fuzz::kLargestCopy || uint64_t(phys) + length > 0x100000000ull)
            return nullptr;
        auto copy = std::make_unique<uint8_t[]>(length);
        fuzz::readPlaced(static_cast<uint32_t>(phys), copy.get(), length);
        linear = copy.get();
        // Moving the owner into the map leaves the array where it is, so linear stays valid.
        // Writes to it are lost at unmapping.
        s.copies[linear] = std::move(copy);
    }
    s.liveMappings++;
    *handle = linear;
    return linear;
}

uint32_t STDCALL UnmapPhysicalMemory(HANDLE handle, void *linear)
{
    auto &s = state();
    // Unmapping what was never mapped, or twice, is the library's fault.
    if (handle != linear || s.liveMappings == 0) {
        std::fprintf(stderr, "UnmapPhysicalMemory of a range not mapped\n");
        std::abort();
    }
    s.liveMappings--;
    s.copies.erase(linear);
    return 1;
}

PHYS STDCALL AllocatePhysMemory(uint32_t size, HANDLE *handle)
{
    auto &s = state();
    *handle = nullptr;
    if (size == 0 || size > fuzz::kAllocationStep)
        return 0;
    auto a = std::make_unique<fuzz::Allocation>();
    // The lowest free step, so that blocks kept from run to run are never
    // handed out again.
    uint32_t slot = 0;
    // With blocks live at steps 0 and 2, the next one gets step 1, at 0x40100000.
    while (s.allocations.count(fuzz::kAllocationBase + slot * fuzz::kAllocationStep) != 0)
        slot++;
    a->phys = fuzz::kAllocationBase + slot * fuzz::kAllocationStep;
    a->bytes.assign(size, 0);
    PHYS phys = a->phys;
    *handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(phys));
    s.allocations[phys] = std::move(a);
    return phys;
}

uint32_t STDCALL FreePhysMemory(HANDLE handle)
{
    auto &s = state();
    // The handle is the block's physical address as an integer, the key it was stored under; a
    // second free finds no entry.
    if (s.allocations.erase(reinterpret_cast<uintptr_t>(handle)) == 0) {
        std::fprintf(stderr, "FreePhysMemory of a block not allocated\n");
        std::abort();
    }
    return 1;
}

uint32_t STDCALL ZLIO_ReadMSR(uint32_t, uint64_t *value)
{
    *value = 0;
    return 1;
}

uint32_t STDCALL ZLIO_WriteMSR(uint32_t, const uint64_t *)
{
    return 1;
}

uint32_t CDECL SEG32_CALLBACK(uintptr_t callback, ProgressRecord record)
{
    return reinterpret_cast<uint32_t(CDECL *)(ProgressRecord)>(callback)(record);
}

void STDCALL OutputDebugStringA(const char *) {}

void STDCALL Sleep(uint32_t) {}

// Time stands still: the difference of two tick counts is 0 here.
uint32_t STDCALL GetTickCount(void)
{
    return 0;
}

HANDLE STDCALL LoadLibraryA(const char *)
{
    static int module;
    return &module;
}

void *STDCALL GetProcAddress(HANDLE, const char *name)
{
    // Any other name, or this one while no lookup is set, gives null.
    if (std::strcmp(name, "GetSystemFirmwareTable") == 0 && state().firmwareTable)
        return reinterpret_cast<void *>(&fuzz::firmwareTable);
    return nullptr;
}

} // extern "C"
