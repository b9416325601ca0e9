#include "items/cpu/ratio_items.h"

#include "framework/trace.h"
#include "items/cpu/cpu_chain.h"
#include "platform/cpuid.h"
#include "platform/msr.h"
#include "platform/oc_mailbox.h"
#include "zl/kernel32.h"

uint8_t PCoreRatioLimits[CORE_GROUPS];
uint8_t PCoreSavedRatios[CORE_GROUPS];
uint8_t ECoreRatioLimits[CORE_GROUPS];
uint8_t ECoreSavedRatios[CORE_GROUPS];
uint8_t PCoreCount;

namespace {

// Processor registers.
constexpr uint32_t PLATFORM_INFO_MAX_NON_TURBO_BYTE = 1; // bits 15:8
constexpr uint64_t PLATFORM_INFO_RATIO_LIMITS_PROGRAMMABLE = 1ull << 28;

constexpr uint32_t FLEX_RATIO_BYTE = 1;           // bits 15:8
constexpr uint32_t FLEX_RATIO_OC_BINS_SHIFT = 17; // bits 19:17
constexpr uint64_t FLEX_RATIO_OC_BINS_MASK = 7;
constexpr uint64_t OC_BINS_FULLY_UNLOCKED = 7;

constexpr uint64_t MISC_ENABLE_TURBO_DISABLED = 1ull << 38;

// A select item the arena could not hold selects no group.
constexpr uint32_t SELECTION_MISSING = 0xFFFFFFFF;

// What tells the two select items apart: where the BIOS reports the number
// of groups.
struct CoreSelectRow {
    ItemId id;
    CpuSlot groupCount;
    bool isPCores; // also sets PCoreCount
};

constexpr CoreSelectRow kCoreSelects[] = {
    {PCORE_SELECT_ITEM, CPU_SLOT_AP_PCORE_GROUPS, true},
    {ECORE_SELECT_ITEM, CPU_SLOT_AP_ECORE_GROUPS, false},
};

enum RatioSource : uint8_t {
    RATIO_BIOS_DEFAULTS, // the OCMR AP data's default ratios; read-only
    RATIO_LIMIT_MSR,     // the turbo ratio-limit MSR; staged and committed
};

// What tells the ratio items apart.
struct TurboRatioRow {
    ItemId id;
    RatioSource source;
    CpuSlot select;
    CpuSlot firstDefault; // group 0's default ratio (RATIO_BIOS_DEFAULTS)
    uint32_t limitMsr;    // RATIO_LIMIT_MSR
    uint8_t *staged;      // staged for limitMsr
    uint8_t *saved;       // staged for the OCMR settings
    CpuSlot firstSaved;   // group 0's saved ratio byte; groups follow in slot order
    CpuSlot ratioMode;    // the ratio mode byte a save commit sets to 2
    // When the ratio limits are not programmable: the base is the maximum
    // non-turbo ratio (P-cores) or the AP data's E-core base.
    bool fixedBaseFromApData;
    // The P-core apply commit also makes the highest staged ratio the
    // cores' maximum overclocking ratio.
    bool setsMaxOcRatio;
};

constexpr TurboRatioRow kTurboRatios[] = {
    {DEFAULT_PCORE_RATIO_ITEM, RATIO_BIOS_DEFAULTS, CPU_SLOT_PCORE_SELECT, CPU_SLOT_AP_PCORE_DEFAULT_RATIO_0,
     0, nullptr, nullptr, CPU_SLOT_COUNT, CPU_SLOT_COUNT, false, false},
    {PCORE_RATIO_ITEM, RATIO_LIMIT_MSR, CPU_SLOT_PCORE_SELECT, CPU_SLOT_COUNT, MSR_TURBO_RATIO_LIMIT,
     PCoreRatioLimits, PCoreSavedRatios, CPU_SLOT_OCMR_PCORE_SAVED_RATIO_0, CPU_SLOT_OCMR_PCORE_RATIO_MODE,
     false, true},
    {ECORE_RATIO_ITEM, RATIO_LIMIT_MSR, CPU_SLOT_ECORE_SELECT, CPU_SLOT_COUNT, MSR_ECORE_TURBO_RATIO_LIMIT,
     ECoreRatioLimits, ECoreSavedRatios, CPU_SLOT_OCMR_ECORE_SAVED_RATIO_0, CPU_SLOT_OCMR_ECORE_RATIO_MODE,
     true, false},
};

// Group i's byte fields are consecutive slots.
static_assert(CPU_SLOT_AP_PCORE_DEFAULT_RATIO_7 == CPU_SLOT_AP_PCORE_DEFAULT_RATIO_0 + CORE_GROUPS - 1);
static_assert(CPU_SLOT_OCMR_PCORE_SAVED_RATIO_7 == CPU_SLOT_OCMR_PCORE_SAVED_RATIO_0 + CORE_GROUPS - 1);
static_assert(CPU_SLOT_OCMR_ECORE_SAVED_RATIO_7 == CPU_SLOT_OCMR_ECORE_SAVED_RATIO_0 + CORE_GROUPS - 1);

constexpr uint8_t SAVED_RATIO_MODE = 2; // the BIOS applies the saved per-group ratios

const TurboRatioRow *TurboRatioRowOf(ItemId id)
{
    for (const TurboRatioRow &row : kTurboRatios) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

const CoreSelectRow *CoreSelectRowOf(ItemId id)
{
    for (const CoreSelectRow &row : kCoreSelects) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

CpuSlot GroupSlot(CpuSlot first, uint32_t group)
{
    return static_cast<CpuSlot>(first + group);
}

// The value of a sibling item of the chain. An object the arena could not
// hold reads as 0, like a variable field the mailbox could not reach.
uint32_t ValueOf(CpuSlot slot, uint32_t missing = 0)
{
    C_ITEM *item = g_cpuSlots[slot];
    if (item == nullptr)
        return missing;
    ItemStatus status = {};
    item->GetItem(&status);
    return status.value;
}

// True when the sibling took the set; a sibling that was not built takes
// nothing.
bool SetSibling(CpuSlot slot, ItemStatus *status)
{
    C_ITEM *item = g_cpuSlots[slot];
    if (item == nullptr)
        return false;
    item->SetItem(status);
    return status->status == STATUS_SUCCESS;
}

uint8_t ByteOf(uint64_t value, uint32_t index)
{
    return static_cast<uint8_t>(value >> (8 * index));
}

bool FullyUnlocked(uint64_t flexRatio)
{
    return ((flexRatio >> FLEX_RATIO_OC_BINS_SHIFT) & FLEX_RATIO_OC_BINS_MASK) == OC_BINS_FULLY_UNLOCKED;
}

void Trace(const char *format, uint32_t a)
{
    OutputDebugStringA(format_trace(format, a));
}
void Trace(const char *format, uint32_t a, uint32_t b)
{
    OutputDebugStringA(format_trace(format, a, b));
}
void Trace(const char *format, uint32_t a, uint32_t b, uint32_t c)
{
    OutputDebugStringA(format_trace(format, a, b, c));
}

// The completion code of a failed mailbox call, or the transaction's own
// result when the processor's answer never arrived.
uint32_t MailboxError(uint32_t result, uint32_t completion)
{
    return completion != 0 ? completion : result;
}

// The commits.

// Each saved group's ratio into its OCMR settings byte, through the host's
// own record: afterwards it holds the last ratio written. A save commit's
// record asks to store already; an apply commit turns its record into a
// plain store. False when a byte was not stored; the other groups are still
// written.
bool StoreSavedRatios(const TurboRatioRow &row, ItemStatus *status, bool asPlainStore)
{
    bool stored = true;
    for (uint32_t i = 0; i < CORE_GROUPS; i++) {
        if (row.saved[i] == 0)
            continue;
        status->value = row.saved[i];
        if (asPlainStore)
            status->operation = OPERATION_STORE;
        stored = SetSibling(GroupSlot(row.firstSaved, i), status) && stored;
    }
    return stored;
}

// Mode 2 tells the BIOS to use the saved per-group ratios. False when the
// mode was not stored.
bool SetSavedRatioMode(const TurboRatioRow &row)
{
    ItemStatus mode = {};
    C_ITEM *item = g_cpuSlots[row.ratioMode];
    if (item == nullptr)
        return false;
    item->GetItem(&mode);
    mode.value = SAVED_RATIO_MODE;
    mode.operation = OPERATION_STORE;
    item->SetItem(&mode);
    return mode.status == STATUS_SUCCESS;
}

// Every staged group's ratio into the limit MSR; the other groups keep
// theirs.
void WriteStagedLimits(const TurboRatioRow &row)
{
    uint64_t limits = ReadMsr(row.limitMsr);
    for (uint32_t i = 0; i < CORE_GROUPS; i++) {
        if (row.staged[i] != 0)
            limits = (limits & ~(0xFFull << (8 * i))) | static_cast<uint64_t>(row.staged[i]) << (8 * i);
    }
    // The driver's result is not examined.
    static_cast<void>(WriteMsr(row.limitMsr, limits));
}

// The cores cannot turbo above their maximum overclocking ratio, which only
// a fully unlocked part lets software raise: it becomes the highest ratio
// staged for the P-core groups the BIOS reports. False when the mailbox
// failed.
bool RaiseMaxOcRatio(const TurboRatioRow &row)
{
    uint8_t highest = 0;
    for (uint32_t i = 0; i < PCoreCount && i < CORE_GROUPS; i++) {
        if (row.staged[i] > highest)
            highest = row.staged[i];
    }

    VfItem vf;
    FillBytes(&vf, 0, sizeof vf);
    vf.DomainId = OC_DOMAIN_CORE;
    vf.SubIndex = 0;
    uint32_t completion = 0;
    uint32_t result = ReadVfItem(&vf, &completion);
    if (result != OC_MAILBOX_DONE || completion != 0) {
        Trace("[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! "
              "error code:0x%x \n",
              MailboxError(result, completion));
        return false;
    }

    vf.VfSettings.MaxOcRatio = highest;
    Trace("VfItem.VfSettings.VoltageTargetMode  = 0x%X\n", vf.VfSettings.VoltageTargetMode);
    Trace("VfItem.VfSettings.VoltageTarget  = 0x%X\n", vf.VfSettings.VoltageTarget);
    Trace("VfItem.VfSettings.MaxOcRatio  = 0x%X\n", vf.VfSettings.MaxOcRatio);
    Trace("VfItem.VfSettings.VoltageOffset  = 0x%X\n",
          static_cast<uint32_t>(static_cast<int32_t>(vf.VfSettings.VoltageOffset)));

    // A transaction whose two read-backs disagreed delivers no completion
    // code, so the write is judged by its result as well.
    result = WriteVfItem(vf, &completion);
    if (result != OC_MAILBOX_DONE || completion != 0) {
        Trace("[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! "
              "error code:0x%x \n",
              MailboxError(result, completion));
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------

C_CORE_SELECT_ITEM::C_CORE_SELECT_ITEM(const ItemDescriptor &descriptor) : C_ITEM(descriptor), m_selection(0)
{
    const CoreSelectRow *row = CoreSelectRowOf(m_descriptor.id);
    if (row == nullptr)
        return;
    uint32_t groups = ValueOf(row->groupCount);
    m_descriptor.count = static_cast<int32_t>(groups);
    if (row->isPCores)
        PCoreCount = static_cast<uint8_t>(groups);
}

void C_CORE_SELECT_ITEM::GetItem(ItemStatus *status)
{
    status->value = m_selection;
    status->status = STATUS_SUCCESS;
}

void C_CORE_SELECT_ITEM::SetItem(ItemStatus *status)
{
    m_selection = static_cast<uint8_t>(status->value);
    status->status = STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------

C_TURBO_RATIO_ITEM::C_TURBO_RATIO_ITEM(const ItemDescriptor &descriptor)
    : C_ITEM(descriptor), m_swPatchFlag(0)
{
    // The default-ratio item keeps the catalogue's range: the BIOS defaults
    // are ratios from 8 up whatever the processor.
    const TurboRatioRow *row = TurboRatioRowOf(m_descriptor.id);
    if (row == nullptr || row->source != RATIO_LIMIT_MSR)
        return;

    uint64_t platformInfo = ReadMsr(MSR_PLATFORM_INFO);
    uint64_t flexRatio = ReadMsr(MSR_FLEX_RATIO);
    uint32_t flex = ByteOf(flexRatio, FLEX_RATIO_BYTE);
    // The base of limits that cannot be programmed, or of a part without
    // turbo or flex ratio: asked for only then, as the E-core base is a BIOS
    // variable read.
    auto fixedBase = [&]() -> uint32_t {
        return row->fixedBaseFromApData ? ValueOf(CPU_SLOT_AP_ECORE_RATIO_BASE)
                                        : ByteOf(platformInfo, PLATFORM_INFO_MAX_NON_TURBO_BYTE);
    };

    if ((platformInfo & PLATFORM_INFO_RATIO_LIMITS_PROGRAMMABLE) == 0) {
        m_descriptor.flags |= ITEM_FLAG_FIXED;
        m_descriptor.base = fixedBase();
    } else if ((ReadMsr(MSR_MISC_ENABLE) & MISC_ENABLE_TURBO_DISABLED) != 0 || flex == 0) {
        m_descriptor.base = fixedBase();
    } else {
        m_descriptor.base = flex;
    }

    if ((ReadCpuid(CPUID_LEAF_POWER_MANAGEMENT, 0).eax & CPUID_6_EAX_TURBO_AVAILABLE) == 0)
        m_descriptor.flags |= ITEM_FLAG_FIXED;

    // Without a capability answer the catalogue's count stays. A transaction
    // that failed delivers no capability either, so it counts as no answer.
    OcCapability capability;
    FillBytes(&capability, 0, sizeof capability);
    capability.DomainId = OC_DOMAIN_CORE;
    uint32_t completion = 0;
    uint32_t result = GetOcCapability(&capability, &completion);
    if (result != OC_MAILBOX_DONE || completion != 0)
        return;
    if (capability.RatioOcSupported == 0)
        m_descriptor.flags |= ITEM_FLAG_FIXED;

    uint32_t highest = FullyUnlocked(flexRatio) ? capability.MaxRatio : ByteOf(ReadMsr(row->limitMsr), 0);
    m_descriptor.count = static_cast<int32_t>(highest - m_descriptor.base + 1);
}

void C_TURBO_RATIO_ITEM::GetItem(ItemStatus *status)
{
    const TurboRatioRow *row = TurboRatioRowOf(m_descriptor.id);
    if (row == nullptr) {
        status->status = STATUS_FAILURE;
        return;
    }
    uint32_t group = ValueOf(row->select, SELECTION_MISSING);
    Trace("C_TURBO_RATIO_ITEM::GetItem  = 0x%X, ItemStatus.value = 0x%X\n", m_descriptor.id, group);

    if (group < CORE_GROUPS) {
        if ((ReadMsr(MSR_MISC_ENABLE) & MISC_ENABLE_TURBO_DISABLED) != 0) {
            status->value = 0;
        } else {
            uint32_t ratio = row->source == RATIO_LIMIT_MSR ? ByteOf(ReadMsr(row->limitMsr), group)
                                                            : ValueOf(GroupSlot(row->firstDefault, group));
            status->value = ratio > m_descriptor.base ? ratio - m_descriptor.base : 0;
        }
    }
    Trace("C_TURBO_RATIO_ITEM::GetItem  = 0x%X\n", status->value);
    status->status = STATUS_SUCCESS;
}

void C_TURBO_RATIO_ITEM::SetItem(ItemStatus *status)
{
    const TurboRatioRow *row = TurboRatioRowOf(m_descriptor.id);
    if (row == nullptr) {
        status->status = STATUS_FAILURE;
        return;
    }
    // The default ratios are the BIOS's own and cannot be set; the item
    // gives no answer and the set entry reports the failure.
    if (row->source != RATIO_LIMIT_MSR)
        return;

    Trace("C_TURBO_RATIO_ITEM::SetItem 0x%X, pStatus->value = 0x%X, pStatus->operation = 0x%X\n",
          m_descriptor.id, status->value, status->operation);
    uint32_t group = ValueOf(row->select, SELECTION_MISSING);
    Trace("C_TURBO_RATIO_ITEM::SetItem ItemStatus.value = 0x%X, SwPatchFlag = 0x%X\n", group, m_swPatchFlag);
    status->status = STATUS_SUCCESS;

    // A ratio is staged only from an index of the item's range: one outside
    // it would reach the limit register past the part's highest ratio, below
    // the base (-1), or wrapped in its byte, even to 0, which stages nothing.
    // The refused request changes nothing, the kind of staging included.
    const bool staging =
        (status->operation & (OPERATION_APPLY | OPERATION_STORE)) != 0 && group < CORE_GROUPS;
    if (staging && !IndexInRange(m_descriptor.count, status->value)) {
        Trace("C_TURBO_RATIO_ITEM::SetItem error!!! value out of range:0x%X\n", status->value);
        status->status = STATUS_FAILURE;
        return;
    }

    if (status->operation & OPERATION_APPLY) {
        if (group < CORE_GROUPS) {
            row->staged[group] = static_cast<uint8_t>(status->value + m_descriptor.base);
        } else if (group == CORE_SELECT_ALL && m_swPatchFlag == 1) {
            // The ratios were staged as saves: persist them; the MSR stays.
            // A byte that was not stored fails the commit.
            status->status = StoreSavedRatios(*row, status, true) ? STATUS_SUCCESS : STATUS_FAILURE;
        } else if (group == CORE_SELECT_ALL) {
            WriteStagedLimits(*row);
            if (row->setsMaxOcRatio && FullyUnlocked(ReadMsr(MSR_FLEX_RATIO)) && !RaiseMaxOcRatio(*row)) {
                status->status = STATUS_FAILURE;
                return;
            }
        } else {
            status->status = STATUS_FAILURE;
        }
        m_swPatchFlag = 0;
    } else if (status->operation & OPERATION_STORE) {
        if (group < CORE_GROUPS) {
            row->saved[group] = static_cast<uint8_t>(status->value + m_descriptor.base);
        } else if (group == CORE_SELECT_ALL) {
            // The mode is stored even when a ratio was not; either failing
            // fails the commit.
            bool stored = StoreSavedRatios(*row, status, false);
            stored = SetSavedRatioMode(*row) && stored;
            status->status = stored ? STATUS_SUCCESS : STATUS_FAILURE;
        } else {
            status->status = STATUS_FAILURE;
        }
        m_swPatchFlag = 1;
    }
}
