// The start-up chain of group 0x11, watchdog timer.
#pragma once

#include "framework/item_classes.h"
#include "framework/items.h"

// Slots of the objects this chain builds, in link order.
enum WatchdogSlot : uint32_t { WATCHDOG_SLOT_HEADER, WATCHDOG_SLOT_TIMER, WATCHDOG_SLOT_COUNT };

extern C_ITEM *g_watchdogSlots[WATCHDOG_SLOT_COUNT];
extern const Chain kWatchdogChain;

// The Super I/O's watchdog: logical device 0x08 holds its enable bit (register
// 0x30 bit 4) and its time-out count (register 0xF9), logical device 0x0D its
// control register 0xF0 (bit 3: count in seconds). The low byte of a set's
// value is the count, 0 stops the watchdog. The chip is reached without the
// ACPI global lock; a set answers failure when the registers, read back, do
// not hold what it wrote. Nothing is reported on a get.
// 44 bytes: C_ITEM, no fields of its own.
class ITEM_PACKED C_WATCHDOG_ITEM : public C_ITEM {
  public:
    explicit C_WATCHDOG_ITEM(const ItemDescriptor &descriptor) : C_ITEM(descriptor) {}
    void SetItem(ItemStatus *status) override;
};
