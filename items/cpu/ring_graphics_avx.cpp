#include "items/cpu/ring_graphics_avx.h"

#include "framework/trace.h"
#include "items/cpu/cpu_chain.h"
#include "platform/msr.h"
#include "platform/oc_mailbox.h"
#include "platform/physical.h"
#include "zl/kernel32.h"

uint8_t GtRatioItemPresent = 1;

namespace {

constexpr uint32_t FLEX_RATIO_OC_BINS_SHIFT = 17; // bits 19:17
constexpr uint64_t FLEX_RATIO_OC_BINS_MASK = 7;
constexpr uint64_t OC_BINS_FULLY_UNLOCKED = 7;

// The ring ratio limits (MSR_RING_RATIO_LIMIT): bits 6:0 the maximum ring
// ratio, bits 14:8 the minimum.
constexpr uint64_t RING_RATIO_FIELD = 0x7F;
constexpr uint32_t RING_MIN_RATIO_SHIFT = 8;
constexpr uint32_t RING_RATIO_BASE = 8;

// The AVX word of mailbox command 0x1A: bits 9:5 the offset.
constexpr uint32_t AVX_OFFSET_SHIFT = 5;
constexpr uint32_t AVX_OFFSET_FIELD = 0x1F;
constexpr uint32_t AVX_OFFSET_MASK = AVX_OFFSET_FIELD << AVX_OFFSET_SHIFT;

bool FullyUnlocked()
{
    return ((ReadMsr(MSR_FLEX_RATIO) >> FLEX_RATIO_OC_BINS_SHIFT) & FLEX_RATIO_OC_BINS_MASK) ==
           OC_BINS_FULLY_UNLOCKED;
}

void Trace(const char *format, uint32_t a)
{
    OutputDebugStringA(format_trace(format, a));
}

OcCapability CapabilityOf(uint8_t domain)
{
    OcCapability capability;
    FillBytes(&capability, 0, sizeof capability);
    capability.DomainId = domain;
    uint32_t completion = 0;
    GetOcCapability(&capability, &completion);
    return capability;
}

// The domain's VF settings; false when the mailbox failed or the processor
// refused.
bool ReadVf(uint8_t domain, VfItem *item, uint32_t *completion)
{
    FillBytes(item, 0, sizeof *item);
    item->DomainId = domain;
    item->SubIndex = 0;
    *completion = 0;
    uint32_t result = ReadVfItem(item, completion);
    return result == OC_MAILBOX_DONE && *completion == 0;
}

// A transaction whose two read-backs disagreed delivers no completion code,
// so the write is judged by its result as well as by the processor's answer.
bool WriteVf(const VfItem &item, uint32_t *completion)
{
    *completion = 0;
    uint32_t result = WriteVfItem(item, completion);
    return result == OC_MAILBOX_DONE && *completion == 0;
}

// The AVX word as the processor holds it; false when the mailbox failed or
// the processor refused.
bool ReadAvxWord(uint32_t *word)
{
    uint32_t data = 0;
    uint32_t completion = 0;
    uint32_t result = OcMailboxRead(OcCommandWord(OC_CMD_AVX_OFFSET), &data, &completion);
    if (result != OC_MAILBOX_DONE || completion != 0)
        return false;
    *word = data;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------

C_RING_RATIO_ITEM::C_RING_RATIO_ITEM(const ItemDescriptor &descriptor) : C_ITEM(descriptor)
{
    OutputDebugStringA(format_trace("C_RING_RATIO_ITEM::Constructor Start...\n"));
    // A failed query delivers nothing: the zeroed record says the ring does
    // not overclock.
    OcCapability capability = CapabilityOf(OC_DOMAIN_RING);
    if (capability.RatioOcSupported == 0) {
        m_descriptor.flags |= ITEM_INTERNAL;
        return;
    }

    // A fully unlocked part takes ring ratios up to the domain's highest; any
    // other up to the maximum ring ratio the BIOS programmed.
    m_descriptor.base = RING_RATIO_BASE;
    uint32_t highest = FullyUnlocked()
                           ? capability.MaxRatio
                           : static_cast<uint32_t>(ReadMsr(MSR_RING_RATIO_LIMIT) & RING_RATIO_FIELD);
    m_descriptor.count = static_cast<int32_t>(highest - RING_RATIO_BASE + 1);
    OutputDebugStringA(format_trace("C_RING_RATIO_ITEM::Constructor End...\n"));
}

void C_RING_RATIO_ITEM::GetItem(ItemStatus *status)
{
    uint32_t ratio = static_cast<uint32_t>(ReadMsr(MSR_RING_RATIO_LIMIT) & RING_RATIO_FIELD);
    status->value = ratio - m_descriptor.base;
    status->status = STATUS_SUCCESS;
}

void C_RING_RATIO_ITEM::SetItem(ItemStatus *status)
{
    // A ratio outside the item's range (-1 among them) is not one the item
    // offers: refused before the processor sees it.
    if (!IndexInRange(m_descriptor.count, status->value)) {
        Trace("[C_RING_RATIO_ITEM::SetItem] error!!! value out of range:0x%x \n", status->value);
        status->status = STATUS_FAILURE;
        return;
    }
    // The ring runs at one ratio: the minimum and the maximum are made equal.
    uint8_t ratio = static_cast<uint8_t>(status->value + m_descriptor.base);
    uint64_t limits = ReadMsr(MSR_RING_RATIO_LIMIT);
    limits &= ~(RING_RATIO_FIELD | RING_RATIO_FIELD << RING_MIN_RATIO_SHIFT);
    limits |= (ratio & RING_RATIO_FIELD) | (ratio & RING_RATIO_FIELD) << RING_MIN_RATIO_SHIFT;
    // The driver's result is not examined.
    static_cast<void>(WriteMsr(MSR_RING_RATIO_LIMIT, limits));

    VfItem vf;
    uint32_t completion = 0;
    if (!ReadVf(OC_DOMAIN_RING, &vf, &completion)) {
        Trace("[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error "
              "code:0x%x \n",
              completion);
        status->status = STATUS_FAILURE;
        return;
    }
    // A processor that refuses the ring domain's new ratio (one above the
    // domain's highest, say) has not taken it: the set fails.
    vf.VfSettings.MaxOcRatio = ratio;
    if (!WriteVf(vf, &completion)) {
        Trace("[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error "
              "code:0x%x \n",
              completion);
        status->status = STATUS_FAILURE;
        return;
    }
    status->status = STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------

GT_RATIO_ITEM::GT_RATIO_ITEM(const ItemDescriptor &descriptor) : C_ITEM(descriptor)
{
    OutputDebugStringA(format_trace("GT_RATIO_ITEM::Constructor Start...\n"));
    // The check also refreshes the byte the graphics load-line item reads.
    IsIgdEnabled(&IgdEnabled);
    uint16_t vendor = 0;
    ReadIgdVendorId(&vendor);
    if (vendor != IGD_VENDOR_PRESENT) {
        m_descriptor.flags |= ITEM_INTERNAL;
        return;
    }

    // The default is the ratio the part is fused for.
    uint8_t fused = 0;
    ReadPhys8(GT_RATIO_CAPABILITY_ADDRESS, &fused);
    m_descriptor.defaultValue = static_cast<int32_t>(fused) - 1;
    // The capability answer is asked for but not used.
    CapabilityOf(OC_DOMAIN_GRAPHICS);
    m_descriptor.flags |= ITEM_FLAG_FIXED;
    GtRatioItemPresent = 1;
    OutputDebugStringA(format_trace("GT_RATIO_ITEM::Constructor End...\n"));
}

void GT_RATIO_ITEM::GetItem(ItemStatus *status)
{
    VfItem vf;
    uint32_t completion = 0;
    if (!ReadVf(OC_DOMAIN_GRAPHICS, &vf, &completion)) {
        Trace("[GT_RATIO_ITEM::GetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error "
              "code:0x%x \n",
              completion);
        status->status = STATUS_FAILURE;
        return;
    }

    // The domain's ratio, else the limit software last set, else the fused
    // ratio.
    uint8_t ratio = vf.VfSettings.MaxOcRatio;
    if (ratio == 0) {
        ReadPhys8(GT_RATIO_LIMIT_ADDRESS, &ratio);
        if (ratio == GT_RATIO_NOT_SET)
            ReadPhys8(GT_RATIO_CAPABILITY_ADDRESS, &ratio);
    }
    Trace("[GT_RATIO_ITEM::GetItem]pStatus->value = %d \n", ratio);
    status->value = static_cast<uint32_t>(ratio) - 1;
    status->status = STATUS_SUCCESS;
}

void GT_RATIO_ITEM::SetItem(ItemStatus *status)
{
    // A ratio outside the item's range (-1 among them) is not one the item
    // offers: refused before the processor sees it.
    if (!IndexInRange(m_descriptor.count, status->value)) {
        Trace("[GT_RATIO_ITEM::SetItem] error!!! value out of range:0x%x \n", status->value);
        status->status = STATUS_FAILURE;
        return;
    }
    uint32_t ratio = status->value + 1;

    VfItem vf;
    uint32_t completion = 0;
    if (!ReadVf(OC_DOMAIN_GRAPHICS, &vf, &completion)) {
        Trace("[GT_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error "
              "code:0x%x \n",
              completion);
        status->status = STATUS_FAILURE;
        return;
    }
    vf.VfSettings.MaxOcRatio = static_cast<uint8_t>(ratio);
    if (!WriteVf(vf, &completion)) {
        Trace("[GT_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error "
              "code:0x%x \n",
              completion);
        status->status = STATUS_FAILURE;
        return;
    }
    WritePhys8(GT_RATIO_LIMIT_ADDRESS, static_cast<uint8_t>(ratio));

    // The settings byte takes the ratio only when the host asked to store
    // it; the apply bit is already done here.
    status->operation |= OPERATION_APPLY;
    status->value = ratio;
    if (C_ITEM *saved = g_cpuSlots[CPU_SLOT_OCMR_GT_RATIO])
        saved->SetItem(status);

    status->value = ratio - 1;
    Trace("[GT_RATIO_ITEM::SetItem]pStatus->value = %X \n", status->value);
    status->status = STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------

C_AVX_OFFSET_ITEM::C_AVX_OFFSET_ITEM(const ItemDescriptor &descriptor) : C_ITEM(descriptor)
{
    uint32_t word = 0;
    if (ReadAvxWord(&word))
        m_descriptor.defaultValue = static_cast<int32_t>((word & AVX_OFFSET_MASK) >> AVX_OFFSET_SHIFT);
}

void C_AVX_OFFSET_ITEM::GetItem(ItemStatus *status)
{
    OutputDebugStringA(format_trace("C_AVX_OFFSET_ITEM::GetItem\n"));
    uint32_t word = 0;
    if (ReadAvxWord(&word))
        status->value = (word & AVX_OFFSET_MASK) >> AVX_OFFSET_SHIFT;
    status->status = STATUS_SUCCESS;
}

void C_AVX_OFFSET_ITEM::SetItem(ItemStatus *status)
{
    OutputDebugStringA(format_trace("C_AVX_OFFSET_ITEM::SetItem\n"));
    // An offset outside the item's range would spill out of its five bits
    // into the neighbouring ones of the word: refused, nothing is sent.
    if (!IndexInRange(m_descriptor.count, status->value)) {
        Trace("C_AVX_OFFSET_ITEM::SetItem error!!! value out of range:0x%x \n", status->value);
        status->status = STATUS_FAILURE;
        return;
    }
    // The other bits of the word are sent back as the processor gave them;
    // a word that could not be read is not sent. The set succeeds only when
    // the processor took the new word.
    uint32_t word = 0;
    if (!ReadAvxWord(&word)) {
        status->status = STATUS_FAILURE;
        return;
    }
    word = (word & ~AVX_OFFSET_MASK) | status->value << AVX_OFFSET_SHIFT;
    uint32_t completion = 0;
    const uint32_t result = OcMailboxWrite(OcCommandWord(OC_CMD_AVX_OFFSET), word, &completion);
    status->status = result == OC_MAILBOX_DONE && completion == 0 ? STATUS_SUCCESS : STATUS_FAILURE;
}
