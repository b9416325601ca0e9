#include "items/fan/fan_source.h"

#include "framework/trace.h"
#include "items/fan/fan_chain.h"
#include "items/fan/fan_table.h"
#include "platform/acpi.h"
#include "platform/bus_mutex.h"
#include "platform/super_io.h"
#include "zl/kernel32.h"

namespace {

constexpr uint32_t GLOBAL_LOCK_TRIES = 3000;
constexpr uint32_t MULTI_SOURCE_LOCK_TRIES = 1000;

constexpr uint8_t CPU_FAN_BANK = 0x02;
constexpr uint8_t BANK_0B = 0x0B;

// A fan's source registers in its own bank: bits 4-0 a source code, bits 7-5
// the chip's; bit 0 of 0x1F follows up to three sources.
constexpr uint8_t FIRST_SOURCE = 0x00;
constexpr uint8_t SECOND_SOURCE = 0x1D;
constexpr uint8_t THIRD_SOURCE = 0x1E;
constexpr uint8_t MULTI_SOURCE = 0x1F;
constexpr uint8_t SOURCE_CODE_MASK = 0x1F;
constexpr uint8_t MULTI_SOURCE_ON = 0x01;

constexpr uint8_t CODE_CPU = 0x1C;
constexpr uint8_t CODE_MOTHERBOARD = 0x01;
constexpr uint8_t CODE_VRM = 0x03;
// The fan's host-temperature register, and the code that selects nothing.
constexpr uint8_t HostCode(bool inBank0B)
{
    return inBank0B ? 0x1F : 0x0B;
}
constexpr uint8_t FillerCode(bool inBank0B)
{
    // In bank 0x0B the code 0x1F is the host temperature's, so the filler there has to be another
    // one, 0x0A.
    return inBank0B ? 0x0A : 0x1F;
}

// Bank 0x0C holds a host-temperature register per fan bank.
constexpr uint8_t HOST_TEMPERATURE_BANK = 0x0C;
struct HostTemperatureRegister {
    uint8_t bank;
    uint8_t reg;
};
constexpr HostTemperatureRegister kHostTemperatures[] = {
    {0x01, 0x2F}, {0x08, 0x35}, {0x09, 0x37}, {0x0A, 0x39}, {0x0B, 0x3C},
};

const HostTemperatureRegister *HostTemperatureOf(uint8_t bank)
{
    for (const HostTemperatureRegister &r : kHostTemperatures)
        if (r.bank == bank)
            return &r;
    return nullptr;
}

// The fan-control programming window: Super I/O device 7, register 0x28,
// bit 4 set keeps the monitor's source registers closed.
constexpr uint8_t WINDOW_DEVICE = 0x07;
constexpr uint8_t WINDOW_REGISTER = 0x28;
constexpr uint8_t WINDOW_CLOSED = 0x10;

void OpenProgrammingWindow()
{
    // Callers hold the global lock and the bus mutex, and have no return between this and
    // CloseProgrammingWindow, so each path closes the window again.
    SioClearBits(WINDOW_DEVICE, WINDOW_REGISTER, WINDOW_CLOSED);
}

void CloseProgrammingWindow()
{
    SioSetBits(WINDOW_DEVICE, WINDOW_REGISTER, WINDOW_CLOSED);
}

void SetSourceCode(uint8_t bank, uint8_t reg, uint8_t code)
{
    // The register is read first because bits 7-5 belong to the chip: 0xE3 with code 0x1C keeps
    // 0xE0 and is written back as 0xFC.
    uint8_t kept = HwmRead(bank, reg) & static_cast<uint8_t>(~SOURCE_CODE_MASK);
    HwmWrite(bank, reg, static_cast<uint8_t>(kept | (code & SOURCE_CODE_MASK)));
}

void FollowOneSource(uint8_t bank)
{
    HwmWrite(bank, MULTI_SOURCE, HwmRead(bank, MULTI_SOURCE) & static_cast<uint8_t>(~MULTI_SOURCE_ON));
}

// The list in a data area: it ends at the first -1 or after dataSize / 4
// entries, its length counted in 8 bits.
uint8_t ListLength(const ItemStatus *status)
{
    uint8_t count = 0;
    // Leftover bytes make no entry: a dataSize of 10 gives 2, and 0 gives an empty list. The loop
    // tests this bound before it reads, so a list without a terminator stops at the end of the
    // data area.
    uint32_t entries = status->dataSize / 4;
    for (uint32_t i = 0; i < entries && ReadLe32(status->data + 4 * i) != FAN_SOURCE_END; i++)
        count++;
    return count;
}

uint32_t Entry(const ItemStatus *status, uint32_t i)
{
    return ReadLe32(status->data + 4 * i);
}

void Trace(const char *format, uint32_t a)
{
    OutputDebugStringA(format_trace(format, a));
}

} // namespace

uint8_t MapTemperatureSource(uint32_t source, bool inBank0B)
{
    switch (source) {
    case CPU_TEMPERATURE_SOURCE:
        return CODE_CPU;
    case MOTHERBOARD_TEMPERATURE_SOURCE:
        return CODE_MOTHERBOARD;
    case VRM_TEMPERATURE_SOURCE:
        return CODE_VRM;
    case GPU_TEMPERATURE_ITEM:
    case DRAM_TEMPERATURE_ITEM:
        // Both host temperatures share the fan's one host-temperature register, so the monitor
        // cannot tell them apart; C_SIO_FAN_SOURCE_ITEM writes the number in it.
        return HostCode(inBank0B);
    default:
        return SOURCE_CODE_NONE;
    }
}

bool VexfanMultiSourceSelection(uint32_t Source, uint8_t FanId, uint32_t SourceA, uint32_t SourceB,
                                uint32_t SourceC)
{
    OutputDebugStringA(format_trace("VexfanMultiSourceSelection, FanId = %x, Source = %x \n", FanId, Source));
    if (AcquireGlobalLock(MULTI_SOURCE_LOCK_TRIES) == 0)
        return false;
    if (AcquireBusMutex(BusMutex::IsaBus) == 0) {
        ReleaseGlobalLock();
        return false;
    }
    OpenProgrammingWindow();
    uint8_t bank = FanBank(FanId);
    bool inBank0B = bank == BANK_0B;
    bool several = Source == FAN_SOURCE_END;
    uint8_t s1, s2 = 0, s3 = 0;
    if (several) {
        s1 = MapTemperatureSource(SourceA, inBank0B);
        s2 = MapTemperatureSource(SourceB, inBank0B);
        s3 = SourceC != 0 ? MapTemperatureSource(SourceC, inBank0B) : SOURCE_CODE_NONE;
        uint8_t *codes[] = {&s1, &s2, &s3};
        for (uint8_t *code : codes)
            if (*code == SOURCE_CODE_NONE)
                *code = FillerCode(inBank0B);
    } else {
        s1 = MapTemperatureSource(Source, inBank0B);
    }
    // A single source the monitor has no code for is not written: the fan
    // keeps following what it followed.
    if (bank != FAN_NO_BANK && s1 != SOURCE_CODE_NONE) {
        FollowOneSource(bank);
        SetSourceCode(bank, FIRST_SOURCE, s1);
        if (several) {
            SetSourceCode(bank, FIRST_SOURCE, s1);
            SetSourceCode(bank, SECOND_SOURCE, s2);
            SetSourceCode(bank, THIRD_SOURCE, s3);
            HwmWrite(bank, MULTI_SOURCE, HwmRead(bank, MULTI_SOURCE) | MULTI_SOURCE_ON);
        }
    }
    CloseProgrammingWindow();
    ReleaseBusMutex(BusMutex::IsaBus);
    ReleaseGlobalLock();
    return true;
}

// ---------------------------------------------------------------------------

C_FAN_SOURCE_SLOT::C_FAN_SOURCE_SLOT(const ItemDescriptor &descriptor) : C_ITEM(descriptor), m_count(0)
{
    for (uint32_t i = 0; i < FAN_SOURCES_PER_SLOT; i++)
        m_sources[i] = FAN_SOURCE_END;
}

void C_FAN_SOURCE_SLOT::GetItem(ItemStatus *status)
{
    status->status = STATUS_SUCCESS;
}

void C_FAN_SOURCE_SLOT::SetItem(ItemStatus *status)
{
    status->status = STATUS_SUCCESS;
}

void C_FAN_SOURCE_SLOT::SetSourceCnt(uint8_t count)
{
    // The largest count taken is 15. Lowering the count does not erase entries, it only hides them
    // from GetSource.
    if (count < FAN_SOURCES_PER_SLOT)
        m_count = count;
    Trace("SetSourceCnt = %08X:\t", m_count);
}

void C_FAN_SOURCE_SLOT::SetSource(uint8_t i, uint32_t source)
{
    if (i < m_count)
        m_sources[i] = source;
    Trace("SetSource = %08X:\t", i < FAN_SOURCES_PER_SLOT ? m_sources[i] : FAN_SOURCE_END);
}

uint8_t C_FAN_SOURCE_SLOT::GetSourceCnt()
{
    Trace("GetSourceCnt  = %08X:\t", m_count);
    return m_count;
}

uint32_t C_FAN_SOURCE_SLOT::GetSource(uint8_t i)
{
    uint32_t source = i < m_count ? m_sources[i] : FAN_SOURCE_END;
    Trace("GetSource = %08X:\t", i < FAN_SOURCES_PER_SLOT ? m_sources[i] : FAN_SOURCE_END);
    return source;
}

C_FAN_SOURCE_SLOT *FanSourceSlot(uint32_t fanIndex)
{
    // The index is not checked here: 16 would land on FAN_SLOT_GPU_TEMPERATURE, outside the source
    // lists. The cast relies on the chain putting C_FAN_SOURCE_SLOT objects in these sixteen
    // slots.
    return static_cast<C_FAN_SOURCE_SLOT *>(g_fanSlots[FAN_SLOT_SOURCE_0 + fanIndex]);
}

// ---------------------------------------------------------------------------

void C_SIO_FAN_SOURCE_ITEM::SetItem(ItemStatus *status)
{
    OutputDebugStringA(format_trace("SW Call SetItem 0x04060022.\n"));
    // No area is an empty list when the host says so with a size of 0.
    if (status->data == nullptr && status->dataSize != 0) {
        status->status = STATUS_DATA_TOO_SMALL;
        return;
    }
    uint8_t count = ListLength(status);
    if (count % 2 != 0) {
        Trace("Error: Wrong input buffer size = %d.\n", count);
        status->status = STATUS_SUCCESS;
        return;
    }
    if (AcquireGlobalLock(GLOBAL_LOCK_TRIES) == 0)
        return;
    if (AcquireBusMutex(BusMutex::IsaBus) == 0) {
        ReleaseGlobalLock();
        return;
    }
    OpenProgrammingWindow();
    for (uint32_t pair = 0; pair < count; pair += 2) {
        uint8_t fan = static_cast<uint8_t>(Entry(status, pair));
        uint8_t temperature = static_cast<uint8_t>(Entry(status, pair + 1));
        uint8_t bank = FanBank(fan);
        OutputDebugStringA(format_trace("Fan %d Bank = 0x%x, Temperature = %d.\n", fan, bank, temperature));
        const HostTemperatureRegister *host = HostTemperatureOf(bank);
        if (bank == CPU_FAN_BANK) {
            OutputDebugStringA(format_trace("Warning: Skip Fan %d Bank = 0x%x (CPU Fan).\n", fan, bank));
            continue;
        }
        if (host == nullptr) {
            OutputDebugStringA(format_trace("Error: Wrong Fan %d Bank = 0x%x.\n", fan, bank));
            break;
        }
        HwmWrite(HOST_TEMPERATURE_BANK, host->reg, temperature);
        FollowOneSource(bank);
        SetSourceCode(bank, FIRST_SOURCE, HostCode(bank == BANK_0B));
    }
    CloseProgrammingWindow();
    ReleaseBusMutex(BusMutex::IsaBus);
    ReleaseGlobalLock();
    status->status = STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------

void C_FAN_MULTI_SOURCE_ITEM::GetItem(ItemStatus *status)
{
    Trace("Group04 MultiSource Switch - GetItem 0x%x.\n", m_descriptor.id);
    uint32_t fan = status->value;
    C_FAN_SOURCE_SLOT *slot = fan < FAN_SOURCE_SLOTS ? FanSourceSlot(fan) : nullptr;
    uint32_t count = slot != nullptr ? slot->GetSourceCnt() : 0;
    // The list must fit the host's area; a host that gives no size is
    // trusted to give room for the longest list and its terminator. The
    // answer's dataSize counts the entries without the terminator, so a host
    // that passes it back has room for the list alone: the terminator is
    // written only where the area holds it, never past the size given.
    uint32_t given = status->dataSize;
    uint32_t listBytes = slot != nullptr ? 4 * count : 4;
    if (status->data == nullptr || (given != 0 && given < listBytes)) {
        status->status = STATUS_DATA_TOO_SMALL;
        return;
    }
    if (slot != nullptr) {
        for (uint32_t i = 0; i < count; i++)
            WriteLe32(status->data + 4 * i, slot->GetSource(static_cast<uint8_t>(i)));
        if (given == 0 || given - listBytes >= 4)
            WriteLe32(status->data + 4 * count, FAN_SOURCE_END);
        status->dataSize = 4 * count;
    } else {
        WriteLe32(status->data, FAN_SOURCE_END);
        status->dataSize = 4;
        count = 1;
    }
    Trace("bSourceCnt = %08X.\n", count);
    status->status = STATUS_SUCCESS;
}

void C_FAN_MULTI_SOURCE_ITEM::SetItem(ItemStatus *status)
{
    Trace("Group04 MultiSource Switch - SetItem 0x%x.\n", m_descriptor.id);
    // No area is an empty list when the host says so with a size of 0.
    if (status->data == nullptr && status->dataSize != 0) {
        status->status = STATUS_DATA_TOO_SMALL;
        return;
    }
    uint8_t count = ListLength(status);
    Trace("bSourceCnt = %08X.\n", count);
    if (count < 2) {
        status->status = STATUS_SUCCESS;
        return;
    }
    uint8_t sources = static_cast<uint8_t>(count - 1);
    Trace("bSourceCnt = %08X:\n", sources);
    uint8_t fan = static_cast<uint8_t>(Entry(status, 0));
    // The CPU header's list is never set.
    if (fan == 0 || fan >= FAN_SOURCE_SLOTS) {
        status->status = STATUS_SUCCESS;
        return;
    }
    C_FAN_SOURCE_SLOT *slot = FanSourceSlot(fan);
    slot->SetSourceCnt(sources);
    for (uint8_t k = 0; k < sources; k++)
        slot->SetSource(k, Entry(status, k + 1u));
    bool programmed;
    if (sources == 3)
        programmed = VexfanMultiSourceSelection(FAN_SOURCE_END, fan, Entry(status, 1), Entry(status, 2),
                                                Entry(status, 3));
    else if (sources == 2)
        programmed = VexfanMultiSourceSelection(FAN_SOURCE_END, fan, Entry(status, 1), Entry(status, 2), 0);
    else
        programmed = VexfanMultiSourceSelection(Entry(status, 1), fan, 0, 0, 0);
    // The list is the host's and stays kept; but a fan with a header whose
    // registers could not be programmed (the lock or the chip's mutex not
    // obtained) does not follow it, and the set says so. A fan index without
    // a header has no registers to program.
    status->status = programmed || FanBank(fan) == FAN_NO_BANK ? STATUS_SUCCESS : STATUS_FAILURE;
}

// ---------------------------------------------------------------------------

void C_HOST_TEMPERATURE_ITEM::GetItem(ItemStatus *status)
{
    // -1 is the unset mark, so a host that writes 0xFFFFFFFF makes the item fail until another
    // value arrives.
    if (m_value == -1) {
        status->status = STATUS_FAILURE;
        return;
    }
    status->value = static_cast<uint32_t>(m_value);
    status->status = STATUS_SUCCESS;
}

void C_HOST_TEMPERATURE_ITEM::SetItem(ItemStatus *status)
{
    // The value is stored before the lock is tried, so without the lock GetItem still answers the
    // new value and just the status is left as it came in.
    m_value = static_cast<int32_t>(status->value);
    if (AcquireGlobalLock(GLOBAL_LOCK_TRIES) == 0)
        return;
    ReleaseGlobalLock();
    status->status = STATUS_SUCCESS;
}
