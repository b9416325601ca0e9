// The start-up chain of group 0x09, performance profile: the P-core ratio
// mode ("Customized ratio setting") and the overclocking mode ("Nexo
// Overclocking"), both bytes of the overclocking settings variable.
#pragma once

#include "framework/item_classes.h"
#include "framework/items.h"

// Slots of the objects this chain builds, in link order.
enum ProfileSlot : uint32_t {
    PROFILE_SLOT_HEADER,
    PROFILE_SLOT_CUSTOM_RATIO,
    PROFILE_SLOT_OC_MODE,
    PROFILE_SLOT_COUNT
};

extern C_ITEM *g_profileSlots[PROFILE_SLOT_COUNT];
extern const Chain kProfileChain;

constexpr ItemId CUSTOM_RATIO_ITEM = 0x09060001;
constexpr ItemId OC_MODE_ITEM = 0x09080000;

// The overclocking settings bytes the two items stand on.
constexpr uint32_t OCMR_OC_MODE_OFFSET = 0;
constexpr uint32_t OCMR_CUSTOM_RATIO_OFFSET = 54;

// The P-core ratio mode, byte 54 of the overclocking settings (the P-core
// ratio commit writes the same byte). Registered only on a processor whose
// turbo ratio limits are programmable (MSR 0xCE bit 28). Always reads 2, the
// per-group ratio mode; a set of 0xFF writes nothing, a value past the
// descriptor's count is refused unwritten. 64 bytes: no fields of its own.
class ITEM_PACKED C_CUSTOM_RATIO_ITEM : public C_OCMR_ITEM {
  public:
    C_CUSTOM_RATIO_ITEM(const ItemDescriptor &descriptor, uint32_t size, uint32_t offset);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
};

// The overclocking mode, byte 0 of the overclocking settings: the index of
// one of its option labels. Answers 1 also for the default value; a value
// past the labels or with no label of its own is refused unwritten. 64
// bytes: no fields of its own.
class ITEM_PACKED C_OC_MODE_ITEM : public C_OCMR_ITEM {
  public:
    C_OC_MODE_ITEM(const ItemDescriptor &descriptor, uint32_t size, uint32_t offset)
        : C_OCMR_ITEM(descriptor, size, offset)
    {
    }
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
};
