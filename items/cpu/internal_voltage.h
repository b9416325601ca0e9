// The processor's internal voltage domains as items: for each domain the
// voltage offset, the voltage target and the target mode, exchanged with the
// host as a block of three sub-items in the item's data area.
#pragma once

#include "framework/items.h"

// One sub-value of the block, with the meaning its fields have in an
// ItemDescriptor.
struct VoltageSubItem {
    uint32_t key;
    uint32_t value;
    uint32_t flags;
    int32_t defaultValue;
    uint32_t base;
    int32_t step;
    int32_t count;
};

constexpr uint32_t VOLTAGE_KEY_OFFSET = 0;
constexpr uint32_t VOLTAGE_KEY_TARGET = 1;
constexpr uint32_t VOLTAGE_KEY_MODE = 2;
constexpr uint32_t VOLTAGE_KEY_END = 0xFFFFFFFF;
// The room a (key, value) list whose host gave no size may take, terminator
// included: 16 pairs, the three keys a few times over.
constexpr uint32_t VOLTAGE_LIST_MAX_PAIRS = 16;
constexpr uint32_t VOLTAGE_PAIR_BYTES = 2 * sizeof(uint32_t);
constexpr uint32_t VOLTAGE_LIST_MAX_BYTES = VOLTAGE_LIST_MAX_PAIRS * VOLTAGE_PAIR_BYTES;
constexpr uint32_t VOLTAGE_SUB_ITEMS = 3;

struct VoltageBlock {
    VoltageSubItem sub[VOLTAGE_SUB_ITEMS];
    uint32_t terminator;
};
static_assert(sizeof(VoltageBlock) == 88);

// The E-core group count of the OCMR AP data; "CPU L2 Voltage" stays
// internal on a processor without E-cores.
constexpr ItemId OCMR_AP_E_CORE_GROUPS = 0x0300FF21;

class ITEM_PACKED C_GROUP3_CPU_INTERNAL_VOLTAGE : public C_ITEM {
  public:
    explicit C_GROUP3_CPU_INTERNAL_VOLTAGE(const ItemDescriptor &descriptor);

    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

    void GetInternalVoltage(ItemStatus *status, uint8_t domain);
    void SetInternalVoltage(ItemStatus *status, uint8_t domain);

  private:
    VoltageBlock m_block;
};
