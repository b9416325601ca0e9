// Single-value items of the CPU group that act on the processor at once:
// the ring (cache) ratio, kept in MSR 0x620 and as the ring domain's maximum
// overclocking ratio; the integrated graphics' ratio, kept as the graphics
// domain's maximum overclocking ratio and in the graphics ratio-limit
// register; and the AVX ratio offset of the overclocking mailbox.
#pragma once

#include "framework/items.h"

constexpr ItemId BCLK_FREQUENCY_ITEM = 0x03010011;
constexpr ItemId GRAPHICS_FREQUENCY_ITEM = 0x03010060;
constexpr ItemId CACHE_RATIO_ITEM = 0x030600FD;
constexpr ItemId AVX_OFFSET_ITEM = 0x03060F0A;

// 1 from load: the graphics ratio item sets it again when the processor has
// integrated graphics. The turbo profile item stays internal while it is 1.
extern uint8_t GtRatioItemPresent;

// Graphics ratio registers in the host bridge's memory-mapped page.
constexpr uint32_t GT_RATIO_LIMIT_ADDRESS = 0xFEDC5994; // written by software; 0xFF = not set
constexpr uint32_t GT_RATIO_CAPABILITY_ADDRESS = 0xFEDC5998;
constexpr uint8_t GT_RATIO_NOT_SET = 0xFF;
constexpr uint16_t IGD_VENDOR_PRESENT = 0x8086;

// The ring ratio: value = ratio - 8. A set makes it both the minimum and the
// maximum ring ratio of MSR 0x620 and the ring domain's maximum
// overclocking ratio. Not registered on a processor whose ring domain does
// not overclock.
class ITEM_PACKED C_RING_RATIO_ITEM : public C_ITEM {
  public:
    explicit C_RING_RATIO_ITEM(const ItemDescriptor &descriptor);

    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
};

// The integrated graphics' ratio: value = ratio - 1. Read from the graphics
// domain's maximum overclocking ratio, or, while that is 0, from the
// ratio-limit register, or, while that is not set either, the part's fused
// ratio. A set writes the domain and the register, and the overclocking
// settings byte 52 when the host's operation asks to store. Not registered
// on a processor without integrated graphics.
class ITEM_PACKED GT_RATIO_ITEM : public C_ITEM {
  public:
    explicit GT_RATIO_ITEM(const ItemDescriptor &descriptor);

    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
};

// The AVX ratio offset: bits 9:5 of the mailbox's AVX word (command 0x1A).
// Its default is the offset in force when the plug-in loads.
class ITEM_PACKED C_AVX_OFFSET_ITEM : public C_ITEM {
  public:
    explicit C_AVX_OFFSET_ITEM(const ItemDescriptor &descriptor);

    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
};
