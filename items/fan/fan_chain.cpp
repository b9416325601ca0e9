#include "items/fan/fan_chain.h"

#include "framework/item_classes.h"

C_ITEM *g_fanSlots[FAN_SLOT_COUNT];

namespace {

// The BIOS's fan control setting of each header: byte 0 (Control) of the
// header's 28-byte record in ZelkVexfanSetupData; 0 automatic, 1 and 2 the
// two fixed modes.
constexpr uint32_t FAN_RECORD_SIZE = 28;

constexpr ItemDescriptor FanControl(ItemId id, const char *name)
{
    return ItemDescriptor{.id = id, .name = name, .step = 1, .count = 2};
}

constexpr ChainLink kLinks[] = {
    ItemLink<g_fanSlots, FAN_SLOT_HEADER, C_CONSTANT_ITEM>(GroupHeader(0x04, 0x18)),
    ItemLink<g_fanSlots, FAN_SLOT_CPU_FAN, C_VEXFAN_SETUP_ITEM, 1, 0 * FAN_RECORD_SIZE>(
        FanControl(0x04070010, "CPU Fan")),
    ItemLink<g_fanSlots, FAN_SLOT_SYS_FAN, C_VEXFAN_SETUP_ITEM, 1, 1 * FAN_RECORD_SIZE>(
        FanControl(0x04070070, "SYS Fan")),
    ItemLink<g_fanSlots, FAN_SLOT_AUX1_FAN, C_VEXFAN_SETUP_ITEM, 1, 2 * FAN_RECORD_SIZE>(
        FanControl(0x04070060, "AUX1 Fan")),
    ItemLink<g_fanSlots, FAN_SLOT_AUX2_FAN, C_VEXFAN_SETUP_ITEM, 1, 3 * FAN_RECORD_SIZE>(
        FanControl(0x04070050, "AUX2 Fan")),
    ItemLink<g_fanSlots, FAN_SLOT_AUX3_FAN, C_VEXFAN_SETUP_ITEM, 1, 4 * FAN_RECORD_SIZE>(
        FanControl(0x04070030, "AUX3 Fan")),
    ItemLink<g_fanSlots, FAN_SLOT_AUX4_FAN, C_VEXFAN_SETUP_ITEM, 1, 5 * FAN_RECORD_SIZE>(
        FanControl(0x04070040, "AUX4 Fan")),
};

} // namespace

constinit const Chain kFanChain = MakeChain(kLinks);
