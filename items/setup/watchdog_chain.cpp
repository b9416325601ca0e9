#include "items/setup/watchdog_chain.h"

C_ITEM *g_watchdogSlots[WATCHDOG_SLOT_COUNT];

namespace {

constexpr ChainLink kLinks[] = {
    ItemLink<g_watchdogSlots, WATCHDOG_SLOT_HEADER, C_CONSTANT_ITEM>(GroupHeader(0x11, 0x0)),
};

} // namespace

constinit const Chain kWatchdogChain = MakeChain(kLinks);
