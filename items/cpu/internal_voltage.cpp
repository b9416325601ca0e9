#include "items/cpu/internal_voltage.h"

#include "framework/trace.h"
#include "items/cpu/cpu_chain.h"
#include "platform/msr.h"
#include "platform/oc_mailbox.h"
#include "zl/kernel32.h"
#include "zl/zlio.h"

namespace {

struct VoltageDomain {
    ItemId id;
    uint8_t domain;
    // Key 0: the offset index is mV + offsetBias.
    uint32_t offsetBase;
    int32_t offsetCount;
    int32_t offsetBias;
    // Key 1: index 0 = no target, else target mV = index + targetBase.
    int32_t targetDefault;
    uint32_t targetBase;
    int32_t targetCount;
    const char *getTrace;
    const char *setTrace;
};

constexpr uint32_t MINUS_999 = 0x00FFFC19; // -999 in the base word's low 24 bits

constexpr VoltageDomain kDomains[] = {
    {0x030D0012, OC_DOMAIN_CORE, MINUS_999, 1999, 999, 750, 250, 1671,
     "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0012\n",
     "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x030D0012\n"},
    {0x030D0022, OC_DOMAIN_SYSTEM_AGENT, 0, 1000, 0, 300, 700, 901,
     "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0022\n",
     "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x030D0022\n"},
    {0x030D0026, OC_DOMAIN_L2, MINUS_999, 1999, 999, 750, 700, 1101,
     "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0026\n",
     "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x030D0026\n"},
    {0x030D0028, OC_DOMAIN_RING, MINUS_999, 1999, 999, 750, 250, 1671,
     "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0028\n",
     "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x030D0028\n"},
};

constexpr ItemId L2_VOLTAGE_ITEM = 0x030D0026;
constexpr uint64_t FULLY_UNLOCKED = 7ull << 17;

const VoltageDomain *DomainOfItem(ItemId id)
{
    for (const VoltageDomain &d : kDomains)
        if (d.id == id)
            return &d;
    return nullptr;
}

// The target base of a domain: 250 mV for the cores and the ring, 700 mV for
// the system agent and L2.
uint32_t TargetBase(uint8_t domain)
{
    return domain == OC_DOMAIN_SYSTEM_AGENT || domain == OC_DOMAIN_L2 ? 700 : 250;
}

bool BiasedOffset(uint8_t domain)
{
    return domain != OC_DOMAIN_SYSTEM_AGENT;
}

C_ITEM *FindCpuItem(ItemId id)
{
    for (C_ITEM *item : g_cpuSlots)
        if (item != nullptr && item->Id() == id)
            return item;
    return nullptr;
}

uint32_t ReadWord(const uint8_t *at)
{
    uint32_t word;
    CopyBytes(&word, at, sizeof word);
    return word;
}

// The (key, value) list at `data` ends with the key 0xFFFFFFFF, which must
// come within the list's room: the `dataSize` the host gave, or, from a host
// that gave none, the room a list can sensibly take (the three keys a few
// times over). Nothing past the room is read. True with the number of pairs
// before the terminator; false for a list the room cuts off before its end.
// A host that lends no data area sends an empty list.
bool FindListEnd(const ItemStatus &status, uint32_t *pairs)
{
    *pairs = 0;
    if (status.data == nullptr)
        return true;
    const uint32_t room = status.dataSize != 0 ? status.dataSize : VOLTAGE_LIST_MAX_BYTES;
    uint32_t at = 0;
    while (room - at >= sizeof(uint32_t)) {
        if (ReadWord(status.data + at) == VOLTAGE_KEY_END) {
            *pairs = at / VOLTAGE_PAIR_BYTES;
            return true;
        }
        if (room - at < VOLTAGE_PAIR_BYTES)
            break;
        at += VOLTAGE_PAIR_BYTES;
    }
    return false;
}

// Whether a (key, value) pair names a value the key's range holds: an index
// from 0 to count - 1, with the count the block gives the key. The system
// agent's offset is the offset itself and may be negative, as its reading
// is, down to -(count - 1). The count is taken by value: the block lies
// unaligned in its packed object.
bool PairInRange(int32_t count, bool biasedOffset, uint32_t key, uint32_t value)
{
    if (count <= 0)
        return false;
    if (key == VOLTAGE_KEY_OFFSET && !biasedOffset) {
        const int32_t offset = static_cast<int32_t>(value);
        return offset > -count && offset < count;
    }
    return IndexInRange(count, value);
}

void TraceSettings(const char *const texts[4], const VfItem &item)
{
    OutputDebugStringA(format_trace(texts[0], item.VfSettings.VoltageTargetMode));
    OutputDebugStringA(format_trace(texts[1], item.VfSettings.VoltageTarget));
    OutputDebugStringA(format_trace(texts[2], item.VfSettings.MaxOcRatio));
    OutputDebugStringA(format_trace(texts[3], static_cast<int32_t>(item.VfSettings.VoltageOffset)));
}

const char *const kCurrentTexts[4] = {
    "CurrentVfItem.VfSettings.VoltageTargetMode  = 0x%X\n",
    "CurrentVfItem.VfSettings.VoltageTarget  = 0x%X\n",
    "CurrentVfItem.VfSettings.MaxOcRatio  = 0x%X\n",
    "CurrentVfItem.VfSettings.VoltageOffset  = 0x%X\n",
};

const char *const kNewTexts[4] = {
    "VfItem.VfSettings.VoltageTargetMode  = 0x%X\n",
    "VfItem.VfSettings.VoltageTarget  = 0x%X\n",
    "VfItem.VfSettings.MaxOcRatio  = 0x%X\n",
    "VfItem.VfSettings.VoltageOffset  = 0x%X\n",
};

} // namespace

C_GROUP3_CPU_INTERNAL_VOLTAGE::C_GROUP3_CPU_INTERNAL_VOLTAGE(const ItemDescriptor &descriptor)
    : C_ITEM(descriptor)
{
    if (descriptor.id == L2_VOLTAGE_ITEM) {
        // No E-core groups: the L2 domain is not the user's to tune.
        C_ITEM *groups = FindCpuItem(OCMR_AP_E_CORE_GROUPS);
        ItemStatus answer{};
        if (groups != nullptr)
            groups->GetItem(&answer);
        if (answer.value == 0)
            m_descriptor.flags |= ITEM_INTERNAL;
    }

    FillBytes(&m_block, 0, sizeof m_block);
    const VoltageDomain *d = DomainOfItem(descriptor.id);
    if (d != nullptr) {
        m_block.sub[0] = {VOLTAGE_KEY_OFFSET, 0, ITEM_FLAG_CATALOGUE, 0, d->offsetBase, 1, d->offsetCount};
        m_block.sub[1] = {VOLTAGE_KEY_TARGET, 0, ITEM_FLAG_CATALOGUE, d->targetDefault,
                          d->targetBase,      1, d->targetCount};
        m_block.sub[2] = {VOLTAGE_KEY_MODE, 0, ITEM_FLAG_CATALOGUE, 0, 0, 1, 2};
    }
    m_block.terminator = VOLTAGE_KEY_END;
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem(ItemStatus *status)
{
    const VoltageDomain *d = DomainOfItem(m_descriptor.id);
    if (d == nullptr) {
        status->status = STATUS_FAILURE;
        return;
    }
    GetInternalVoltage(status, d->domain);
    OutputDebugStringA(format_trace(d->getTrace));
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem(ItemStatus *status)
{
    const VoltageDomain *d = DomainOfItem(m_descriptor.id);
    if (d == nullptr) {
        status->status = STATUS_FAILURE;
        return;
    }
    SetInternalVoltage(status, d->domain);
    OutputDebugStringA(format_trace(d->setTrace));
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage(ItemStatus *status, uint8_t domain)
{
    OutputDebugStringA(format_trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage\n"));
    VfItem item;
    FillBytes(&item, 0, sizeof item);
    item.DomainId = domain;
    uint32_t completion = 0;
    uint32_t result = ReadVfItem(&item, &completion);
    if (result != OC_MAILBOX_DONE || completion != 0) {
        OutputDebugStringA(format_trace(
            "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x \n", completion));
        status->status = STATUS_FAILURE;
        return;
    }

    const uint32_t base = TargetBase(domain);
    int32_t offset = item.VfSettings.VoltageOffset;
    m_block.sub[0].value = static_cast<uint32_t>(BiasedOffset(domain) ? offset + 999 : offset);
    m_block.sub[1].value = item.VfSettings.VoltageTarget > base ? item.VfSettings.VoltageTarget - base : 0;
    m_block.sub[2].value = item.VfSettings.VoltageTargetMode;

    if (status->dataSize < sizeof m_block || status->data == nullptr) {
        status->status = STATUS_DATA_TOO_SMALL;
    } else {
        CopyBytes(status->data, &m_block, sizeof m_block);
        status->dataSize = sizeof m_block;
        status->status = STATUS_SUCCESS;
    }
    TraceSettings(kCurrentTexts, item);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage(ItemStatus *status, uint8_t domain)
{
    OutputDebugStringA(format_trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage\n"));

    // A list without its end is refused before anything reaches the
    // processor, so that none of it is applied.
    uint32_t pairs = 0;
    if (!FindListEnd(*status, &pairs)) {
        OutputDebugStringA(
            format_trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! list without end \n"));
        status->status = STATUS_FAILURE;
        return;
    }

    // A value outside its key's range is refused with the whole list, before
    // anything reaches the processor: a target index of -1 would otherwise
    // become a target just below the base, a mode of 2 mode 0.
    for (uint32_t i = 0; i < pairs; i++) {
        const uint8_t *at = status->data + i * VOLTAGE_PAIR_BYTES;
        const uint32_t key = ReadWord(at);
        const uint32_t value = ReadWord(at + sizeof(uint32_t));
        // Keys the item does not know are skipped by the set and pass.
        if (key < VOLTAGE_SUB_ITEMS &&
            !PairInRange(m_block.sub[key].count, BiasedOffset(domain), key, value)) {
            OutputDebugStringA(format_trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! key "
                                            "0x%X value out of range:0x%X \n",
                                            key, value));
            status->status = STATUS_FAILURE;
            return;
        }
    }

    // Bit 2 of the FIVR configuration is carried through, bit 3 cleared.
    FivrConfig fivr = {0, 0};
    uint32_t completion = 0;
    GetFivrConfig(&fivr, &completion);
    if (completion != 0)
        OutputDebugStringA(format_trace("GetFivrConfig error!!! error code:0x%x \n", completion));
    fivr.SecondFlag = 0;
    completion = 0;
    SetFivrConfig(fivr, &completion);
    if (completion != 0)
        OutputDebugStringA(format_trace("SetFivrConfig error!!! error code:0x%x \n", completion));

    VfItem item;
    FillBytes(&item, 0, sizeof item);
    item.DomainId = domain;
    completion = 0;
    uint32_t result = ReadVfItem(&item, &completion);
    if (result != OC_MAILBOX_DONE || completion != 0) {
        OutputDebugStringA(format_trace(
            "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x \n", completion));
        status->status = STATUS_FAILURE;
        return;
    }

    const uint32_t base = TargetBase(domain);
    const char *pairTrace = domain == OC_DOMAIN_SYSTEM_AGENT ? "*ptr  : 0x%X, *(ptr + 1) : 0x%X\n"
                                                             : "*ptr  : 0x%X, *(ptr + 1)  : 0x%X\n";
    for (uint32_t i = 0; i < pairs; i++) {
        const uint8_t *at = status->data + i * VOLTAGE_PAIR_BYTES;
        uint32_t key = ReadWord(at);
        uint32_t value = ReadWord(at + sizeof(uint32_t));
        OutputDebugStringA(format_trace(pairTrace, key, value));
        if (key == VOLTAGE_KEY_OFFSET)
            item.VfSettings.VoltageOffset =
                static_cast<int16_t>(BiasedOffset(domain) ? value - 999 : value & 0xFFFF);
        else if (key == VOLTAGE_KEY_TARGET)
            item.VfSettings.VoltageTarget = static_cast<uint16_t>(value == 0 ? 0 : value + base);
        else if (key == VOLTAGE_KEY_MODE)
            item.VfSettings.VoltageTargetMode = static_cast<uint8_t>(value);
    }
    TraceSettings(kNewTexts, item);

    // Without full overclocking unlock a target only holds in mode 1.
    uint64_t limits = ReadMsr(MSR_FLEX_RATIO);
    if ((limits & FULLY_UNLOCKED) != FULLY_UNLOCKED && item.VfSettings.VoltageTargetMode == 0)
        item.VfSettings.VoltageTarget = 0;

    // The write counts only when the transaction itself succeeded as well as
    // the processor's completion code: read-backs that disagree deliver no
    // completion at all.
    completion = 0;
    result = WriteVfItem(item, &completion);
    if (result != OC_MAILBOX_DONE || completion != 0) {
        OutputDebugStringA(format_trace(
            "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x%x \n", completion));
        status->status = STATUS_FAILURE;
    } else {
        status->status = STATUS_SUCCESS;
    }
}
