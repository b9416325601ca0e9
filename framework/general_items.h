// The start-up chain of group 0x00, the general items.
#pragma once

#include "framework/items.h"

enum GeneralSlot : uint32_t {
    GENERAL_SLOT_HEADER,
    GENERAL_SLOT_ITEM_FLAG,
    GENERAL_SLOT_ITEM_CAPABILITY,
    GENERAL_SLOT_ITEM_CONTROL,
    GENERAL_SLOT_NEW_CPU_INSTALLED,
    GENERAL_SLOT_000C,
    GENERAL_SLOT_COUNT
};

extern C_ITEM *g_generalSlots[GENERAL_SLOT_COUNT];
extern const Chain kGeneralChain;
