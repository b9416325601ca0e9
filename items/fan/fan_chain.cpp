#include "items/fan/fan_chain.h"

#include "framework/item_classes.h"
#include "items/fan/fan_mode.h"
#include "items/fan/fan_source.h"

// Static storage starts zeroed, so every entry is null until an item is stored in it. The links
// take this array as a template argument, which requires an object with static storage duration.
C_ITEM *g_fanSlots[FAN_SLOT_COUNT];

namespace {

// The BIOS's fan control setting of each header: byte 0 (Control) of the
// header's 28-byte record in ZelkVexfanSetupData; 0 automatic, 1 and 2 the
// two fixed modes.
constexpr uint32_t FAN_RECORD_SIZE = 28;

// The descriptor does not say which header it controls: the link's last template argument does, as
// the offset of that header's record.
constexpr ItemDescriptor FanControl(ItemId id, const char *name)
{
    return ItemDescriptor{.id = id, .name = name, .step = 1, .count = 2};
}

// Step and count are not named here, so they keep the descriptor's defaults.
constexpr ItemDescriptor Catalogued(ItemId id, const char *name)
{
    return ItemDescriptor{.id = id, .name = name, .flags = ITEM_FLAG_CATALOGUE};
}

// N is a template parameter because the slot index is itself a template argument and must be a
// constant. The slot and the id advance together: N = 3 gives FAN_SLOT_SOURCE_0 + 3 and
// FAN_SOURCE_SLOT_FIRST + 3, so the sixteen source slot indices must stay consecutive.
template <uint32_t N> constexpr ChainLink SourceSlot()
{
    return InternalLink<g_fanSlots, FAN_SLOT_SOURCE_0 + N, C_FAN_SOURCE_SLOT>(FAN_SOURCE_SLOT_FIRST + N);
}

constexpr ChainLink kLinks[] = {
    ItemLink<g_fanSlots, FAN_SLOT_HEADER, C_CONSTANT_ITEM>(GroupHeader(0x04, 0x18)),
    ItemLink<g_fanSlots, FAN_SLOT_CPU_FAN, C_FAN_CONTROL_ITEM, 1, 0 * FAN_RECORD_SIZE>(
        FanControl(0x04070010, "CPU Fan")),
    ItemLink<g_fanSlots, FAN_SLOT_SYS_FAN, C_FAN_CONTROL_ITEM, 1, 1 * FAN_RECORD_SIZE>(
        FanControl(0x04070070, "SYS Fan")),
    ItemLink<g_fanSlots, FAN_SLOT_AUX1_FAN, C_FAN_CONTROL_ITEM, 1, 2 * FAN_RECORD_SIZE>(
        FanControl(0x04070060, "AUX1 Fan")),
    ItemLink<g_fanSlots, FAN_SLOT_AUX2_FAN, C_FAN_CONTROL_ITEM, 1, 3 * FAN_RECORD_SIZE>(
        FanControl(0x04070050, "AUX2 Fan")),
    ItemLink<g_fanSlots, FAN_SLOT_AUX3_FAN, C_FAN_CONTROL_ITEM, 1, 4 * FAN_RECORD_SIZE>(
        FanControl(0x04070030, "AUX3 Fan")),
    ItemLink<g_fanSlots, FAN_SLOT_AUX4_FAN, C_FAN_CONTROL_ITEM, 1, 5 * FAN_RECORD_SIZE>(
        FanControl(0x04070040, "AUX4 Fan")),

    ItemLink<g_fanSlots, FAN_SLOT_CPU_FAN_MODE, C_FAN_MODE_DETECT_ITEM>(
        Catalogued(0x04060018, "CPU fan PWM-DC")),
    ItemLink<g_fanSlots, FAN_SLOT_SYS_FAN_MODE, C_FAN_MODE_DETECT_ITEM>(
        Catalogued(0x04070078, "SYS fan PWM-DC")),
    ItemLink<g_fanSlots, FAN_SLOT_AUX1_FAN_MODE, C_FAN_MODE_DETECT_ITEM>(
        Catalogued(0x04070068, "AUX1 fan PWM-DC")),
    ItemLink<g_fanSlots, FAN_SLOT_AUX2_FAN_MODE, C_FAN_MODE_DETECT_ITEM>(
        Catalogued(0x04070058, "AUX2 fan PWM-DC")),
    ItemLink<g_fanSlots, FAN_SLOT_AUX3_FAN_MODE, C_FAN_MODE_DETECT_ITEM>(
        Catalogued(0x04070038, "AUX3 fan PWM-DC")),
    ItemLink<g_fanSlots, FAN_SLOT_AUX4_FAN_MODE, C_FAN_MODE_DETECT_ITEM>(
        Catalogued(0x04070048, "AUX4 fan PWM-DC")),

    ItemLink<g_fanSlots, FAN_SLOT_CPU_LOW_SPEED, C_FAN_EQ_MODE_ITEM>(
        Catalogued(0x040D001D, "CPU Fan Low Speed Control Switch")),
    ItemLink<g_fanSlots, FAN_SLOT_SYS_LOW_SPEED, C_FAN_EQ_MODE_ITEM>(
        Catalogued(0x040D007D, "SYS Fan Low Speed Control Switch")),
    ItemLink<g_fanSlots, FAN_SLOT_AUX1_LOW_SPEED, C_FAN_EQ_MODE_ITEM>(
        Catalogued(0x040D006D, "AUX1 Fan Low Speed Control Switch")),
    ItemLink<g_fanSlots, FAN_SLOT_AUX2_LOW_SPEED, C_FAN_EQ_MODE_ITEM>(
        Catalogued(0x040D005D, "AUX2 Fan Low Speed Control Switch")),
    ItemLink<g_fanSlots, FAN_SLOT_AUX4_LOW_SPEED, C_FAN_EQ_MODE_ITEM>(
        Catalogued(0x040D004D, "AUX4 Fan Low Speed Control Switch")),

    ItemLink<g_fanSlots, FAN_SLOT_SIO_FAN_SOURCE, C_SIO_FAN_SOURCE_ITEM>(
        Catalogued(SIO_FAN_SOURCE_ITEM, "SIO Fan Source")),
    ItemLink<g_fanSlots, FAN_SLOT_MULTI_SOURCE, C_FAN_MULTI_SOURCE_ITEM>(
        Catalogued(FAN_MULTI_SOURCE_ITEM, "VEXFAN Multi Source Switch")),
    SourceSlot<0>(),
    SourceSlot<1>(),
    SourceSlot<2>(),
    SourceSlot<3>(),
    SourceSlot<4>(),
    SourceSlot<5>(),
    SourceSlot<6>(),
    SourceSlot<7>(),
    SourceSlot<8>(),
    SourceSlot<9>(),
    SourceSlot<10>(),
    SourceSlot<11>(),
    SourceSlot<12>(),
    SourceSlot<13>(),
    SourceSlot<14>(),
    SourceSlot<15>(),
    ItemLink<g_fanSlots, FAN_SLOT_GPU_TEMPERATURE, C_HOST_TEMPERATURE_ITEM>(
        Catalogued(GPU_TEMPERATURE_ITEM, "GPU Temperature")),
    ItemLink<g_fanSlots, FAN_SLOT_DRAM_TEMPERATURE, C_HOST_TEMPERATURE_ITEM>(
        Catalogued(DRAM_TEMPERATURE_ITEM, "DRAM Temperature")),
};

} // namespace

// With constinit the build fails if a link stops being a constant expression. The chain is
// therefore complete before any dynamic initializer runs.
constinit const Chain kFanChain = MakeChain(kLinks);
