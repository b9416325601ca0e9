#include "items/setup/watchdog_chain.h"

#include "platform/bus_mutex.h"
#include "platform/super_io.h"

C_ITEM *g_watchdogSlots[WATCHDOG_SLOT_COUNT];

namespace {

constexpr uint8_t WATCHDOG_CONTROL_DEVICE = 0x0D;
constexpr uint8_t WATCHDOG_CONTROL = 0xF0;
constexpr uint8_t WATCHDOG_CONTROL_SECONDS = 1u << 3;
constexpr uint8_t WATCHDOG_CONTROL_BITS = (1u << 3) | (1u << 4);

constexpr uint8_t WATCHDOG_DEVICE = 0x08;
constexpr uint8_t WATCHDOG_ENABLE = 1u << 4; // in the device's activation register
constexpr uint8_t WATCHDOG_COUNT = 0xF9;

} // namespace

void C_WATCHDOG_ITEM::SetItem(ItemStatus *status)
{
    uint8_t count = static_cast<uint8_t>(status->value & 0xFF);
    // The watchdog goes without the ACPI global lock, but the chip is shared
    // with the other tools all the same: its three registers change under one
    // hold, and a mutex they keep fails the setting before any access.
    BusMutexHold hold(BusMutex::IsaBus);
    if (!hold.Held()) {
        status->status = STATUS_FAILURE;
        return;
    }

    uint8_t control = SioRead(WATCHDOG_CONTROL_DEVICE, WATCHDOG_CONTROL);
    control = static_cast<uint8_t>(control & ~WATCHDOG_CONTROL_BITS);
    if (count != 0)
        control = static_cast<uint8_t>(control | WATCHDOG_CONTROL_SECONDS);
    SioWrite(WATCHDOG_CONTROL_DEVICE, WATCHDOG_CONTROL, control);

    uint8_t activate = SioRead(WATCHDOG_DEVICE, SIO_ACTIVATE);
    if (count != 0)
        activate = static_cast<uint8_t>(activate | WATCHDOG_ENABLE);
    else
        activate = static_cast<uint8_t>(activate & ~WATCHDOG_ENABLE);
    SioWrite(WATCHDOG_DEVICE, SIO_ACTIVATE, activate);

    SioWrite(WATCHDOG_DEVICE, WATCHDOG_COUNT, count);

    // The chip is used without the global lock, so the firmware's own cycles
    // may take its configuration mode from under these writes, and a board
    // without the chip takes none: the registers are read back, and the set
    // succeeds only when the unit, the enable and the count hold what was
    // written. A chip that does not answer reads all ones, which never holds
    // the control bits written (bit 4 is always cleared).
    bool took = (SioRead(WATCHDOG_CONTROL_DEVICE, WATCHDOG_CONTROL) & WATCHDOG_CONTROL_BITS) ==
                    (control & WATCHDOG_CONTROL_BITS) &&
                (SioRead(WATCHDOG_DEVICE, SIO_ACTIVATE) & WATCHDOG_ENABLE) == (activate & WATCHDOG_ENABLE) &&
                SioRead(WATCHDOG_DEVICE, WATCHDOG_COUNT) == count;
    status->status = took ? STATUS_SUCCESS : STATUS_FAILURE;
}

namespace {

constexpr ChainLink kLinks[] = {
    ItemLink<g_watchdogSlots, WATCHDOG_SLOT_HEADER, C_CONSTANT_ITEM>(GroupHeader(0x11, 0x0)),
    ItemLink<g_watchdogSlots, WATCHDOG_SLOT_TIMER, C_WATCHDOG_ITEM>(
        ItemDescriptor{.id = 0x11060007, .name = "Watch Dog Timer", .flags = ITEM_FLAG_CATALOGUE}),
};

} // namespace

constinit const Chain kWatchdogChain = MakeChain(kLinks);
