// Turbo ratio limits of a hybrid processor, group by group, for its
// performance cores (P-cores) and efficient cores (E-cores), and the BIOS's
// default P-core ratios. The host picks a group with a core-select item and
// then reads or stages that group's ratio through a ratio item; selecting
// all groups (255) and setting the ratio item once more commits what was
// staged, to the ratio-limit MSRs or to the BIOS's overclocking settings.
#pragma once

#include "framework/items.h"

constexpr ItemId PCORE_SELECT_ITEM = 0x030600F0;
constexpr ItemId ECORE_SELECT_ITEM = 0x030600F5;
constexpr ItemId DEFAULT_PCORE_RATIO_ITEM = 0x030600F9;
constexpr ItemId PCORE_RATIO_ITEM = 0x03060013;
constexpr ItemId ECORE_RATIO_ITEM = 0x03060015;

constexpr uint32_t CORE_GROUPS = 8;
constexpr uint8_t CORE_SELECT_ALL = 255; // selects every group: the next set commits

// Ratios staged for the next commit, shared by the P-core and E-core ratio
// items for the life of the process; 0 means nothing is staged for the
// group. Entries are never cleared, so every commit writes every non-zero
// entry again.
extern uint8_t PCoreRatioLimits[CORE_GROUPS]; // for MSR 0x1AD
extern uint8_t PCoreSavedRatios[CORE_GROUPS]; // for OCMR settings bytes 55..62
extern uint8_t ECoreRatioLimits[CORE_GROUPS]; // for MSR 0x650
extern uint8_t ECoreSavedRatios[CORE_GROUPS]; // for OCMR settings bytes 73..80
// Number of P-core groups the BIOS reports; set when the P-core select item
// is built. The P-core apply commit takes the highest staged ratio of these
// groups as the cores' maximum overclocking ratio.
extern uint8_t PCoreCount;

// Which group the matching ratio item works on: 0..7, or 255 for all groups.
// Its count is the number of groups the BIOS reports.
class ITEM_PACKED C_CORE_SELECT_ITEM : public C_ITEM {
  public:
    explicit C_CORE_SELECT_ITEM(const ItemDescriptor &descriptor);

    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

  private:
    uint8_t m_selection;
};

// The ratio of the selected group. The host's value is the ratio minus the
// descriptor's base; a ratio at or below the base reads as 0. Reads always
// show the hardware (or, for the default-ratio item, the BIOS defaults),
// never what is staged.
class ITEM_PACKED C_TURBO_RATIO_ITEM : public C_ITEM {
  public:
    explicit C_TURBO_RATIO_ITEM(const ItemDescriptor &descriptor);

    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

  private:
    // 1 when the last staging request to this item was a save (store without
    // apply), 0 after an apply request. An apply commit that follows saves
    // persists the saved ratios instead of touching the MSR.
    uint8_t m_swPatchFlag;
};
