#include "items/power/profile_chain.h"

#include "platform/msr.h"

C_ITEM *g_profileSlots[PROFILE_SLOT_COUNT];

namespace {

// MSR_PLATFORM_INFO bit 28: the turbo ratio limits are programmable.
constexpr uint64_t PLATFORM_INFO_RATIO_LIMITS_PROGRAMMABLE = 1ull << 28;

// What "Customized ratio setting" always answers: the per-group ratio mode.
constexpr uint32_t CUSTOM_RATIO_PER_GROUP = 2;
// A set of this value leaves the ratio mode as it is.
constexpr uint32_t CUSTOM_RATIO_KEEP = 0xFF;

} // namespace

C_CUSTOM_RATIO_ITEM::C_CUSTOM_RATIO_ITEM(const ItemDescriptor &descriptor, uint32_t size, uint32_t offset)
    : C_OCMR_ITEM(descriptor, size, offset)
{
    // The driver's result is not examined: a register it cannot read reads
    // as 0, and the item stays internal.
    if ((ReadMsr(MSR_PLATFORM_INFO) & PLATFORM_INFO_RATIO_LIMITS_PROGRAMMABLE) == 0)
        m_descriptor.flags |= ITEM_INTERNAL;
}

void C_CUSTOM_RATIO_ITEM::GetItem(ItemStatus *status)
{
    // The field is read into the cache on first use, but the host is always
    // told the per-group mode.
    C_OCMR_ITEM::GetItem(status);
    status->value = CUSTOM_RATIO_PER_GROUP;
    status->status = STATUS_SUCCESS;
}

void C_CUSTOM_RATIO_ITEM::SetItem(ItemStatus *status)
{
    if (status->value != CUSTOM_RATIO_KEEP) {
        if (status->value >= static_cast<uint32_t>(m_descriptor.count)) {
            status->status = STATUS_FAILURE;
            return;
        }
        // The field's own answer: failure when the value was not stored.
        C_OCMR_ITEM::SetItem(status);
        return;
    }
    status->status = STATUS_SUCCESS;
}

void C_OC_MODE_ITEM::GetItem(ItemStatus *status)
{
    C_OCMR_ITEM::GetItem(status);
    status->status = STATUS_SUCCESS;
}

void C_OC_MODE_ITEM::SetItem(ItemStatus *status)
{
    // Only the values the labels offer reach the firmware.
    if (status->value >= static_cast<uint32_t>(m_descriptor.count) || m_descriptor.optionLabels == nullptr ||
        m_descriptor.optionLabels[status->value] == nullptr) {
        status->status = STATUS_FAILURE;
        return;
    }
    // The field's own answer: failure when the value was not stored.
    C_OCMR_ITEM::SetItem(status);
}

namespace {

// Indexed by value; a null entry is a mode the host does not offer.
constexpr const char *kOcModeLabels[] = {"Auto", "Manual", nullptr, "Profile", nullptr, "Memory EPP"};

constexpr ChainLink kLinks[] = {
    ItemLink<g_profileSlots, PROFILE_SLOT_HEADER, C_CONSTANT_ITEM>(GroupHeader(0x09, 0x1)),
    ItemLink<g_profileSlots, PROFILE_SLOT_CUSTOM_RATIO, C_CUSTOM_RATIO_ITEM, 1, OCMR_CUSTOM_RATIO_OFFSET>(
        ItemDescriptor{.id = CUSTOM_RATIO_ITEM,
                       .name = "Customized ratio setting",
                       .flags = ITEM_FLAG_FIXED,
                       .count = 4}),
    ItemLink<g_profileSlots, PROFILE_SLOT_OC_MODE, C_OC_MODE_ITEM, 1, OCMR_OC_MODE_OFFSET>(ItemDescriptor{
        .id = OC_MODE_ITEM, .name = "Nexo Overclocking", .count = 6, .optionLabels = kOcModeLabels}),
};

} // namespace

constinit const Chain kProfileChain = MakeChain(kLinks);
