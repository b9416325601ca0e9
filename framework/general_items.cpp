/*
 * Describes one group of items as a compile-time table, a header followed by five items, and makes
 * kGeneralChain from it. Each link names its own slot of g_generalSlots.
 */
#include "framework/general_items.h"

C_ITEM *g_generalSlots[GENERAL_SLOT_COUNT];

namespace {

constexpr ChainLink kLinks[] = {
    ItemLink<g_generalSlots, GENERAL_SLOT_HEADER, C_CONSTANT_ITEM>(GroupHeader(0x00, 0)),
    ItemLink<g_generalSlots, GENERAL_SLOT_ITEM_FLAG, C_GENERAL_ITEM, 0x40>(
        {.id = 0x00060001, .name = "Item flag", .flags = ITEM_FLAG_FIXED}),
    ItemLink<g_generalSlots, GENERAL_SLOT_ITEM_CAPABILITY, C_GENERAL_ITEM, 0>(
        {.id = 0x00060008, .name = "Item capability", .flags = ITEM_FLAG_FIXED}),
    ItemLink<g_generalSlots, GENERAL_SLOT_ITEM_CONTROL, C_GENERAL_ITEM, 0>(
        {.id = 0x00060009, .name = "Item control", .flags = ITEM_FLAG_FIXED}),
    ItemLink<g_generalSlots, GENERAL_SLOT_NEW_CPU_INSTALLED, C_GENERAL_ITEM, 0>(
        {.id = 0x00070005, .name = "New CPU Installed", .flags = ITEM_FLAG_FIXED, .step = 1, .count = 2}),
    ItemLink<g_generalSlots, GENERAL_SLOT_000C, C_CONSTANT_ITEM>(
        {.id = 0x0006000C, .flags = ITEM_FLAG_FIXED}),
};
// Compares counts only: a new link needs its own slot constant as well as a larger
// GENERAL_SLOT_COUNT.
static_assert(sizeof(kLinks) / sizeof(kLinks[0]) == GENERAL_SLOT_COUNT);

} // namespace

// constinit rules out dynamic initialisation, so the chain is complete before any load-time
// constructor runs.
constinit const Chain kGeneralChain = MakeChain(kLinks);
