/*
 * Declares, as data built at compile time, the chain of hardware-monitor readings: temperatures,
 * fan speeds and voltages. Each link ties a slot of g_hwmonSlots to an item class and the
 * descriptor for its object, and Reading fills in what the readings' descriptors have in common.
 * MakeChain turns the list into kHwmonChain.
 */
#include "items/hwmon/hwmon_chain.h"

#include "items/hwmon/hwmon_items.h"

C_ITEM *g_hwmonSlots[HWMON_SLOT_COUNT];

namespace {

// A reading: read-only, its value the quantity itself in the unit of its
// base and limits (tenths of a degree, RPM, mV), `count` values from `base`.
constexpr ItemDescriptor Reading(ItemId id, const char *name, int32_t defaultValue, uint32_t base,
                                 int32_t count, int32_t lowerLimit, int32_t upperLimit)
{
    // In each row below, base equals the lower limit and count is upper minus lower plus 1, so
    // they change together: the CPU's 350 to 1050 gives 701 values.
    return ItemDescriptor{.id = id,
                          .name = name,
                          .flags = ITEM_FLAG_READING,
                          .defaultValue = defaultValue,
                          .base = base,
                          .step = 1,
                          .count = count,
                          .lowerLimit = lowerLimit,
                          .upperLimit = upperLimit};
}

using Temperature = C_HWM_TEMPERATURE_ITEM;
using FanSpeed = C_HWM_FAN_SPEED_ITEM;
using Voltage = C_HWM_VOLTAGE_ITEM;

// Temperatures are in tenths, so the CPU's range is 35.0 to 105.0 degrees with a default of 75.0;
// the +3.3V row's 2970 to 3630 mV is 3300 less and plus 10 percent. The ids of CPU, Motherboard
// and VRM Thermistor are also sources MapTemperatureSource knows, so a change to one has to be
// made in both places.
constexpr ChainLink kLinks[] = {
    ItemLink<g_hwmonSlots, HWMON_SLOT_HEADER, C_CONSTANT_ITEM>(GroupHeader(0x06, 0x3)),
    ItemLink<g_hwmonSlots, HWMON_SLOT_CPU, Temperature>(Reading(0x06030012, "CPU", 750, 350, 701, 350, 1050)),
    ItemLink<g_hwmonSlots, HWMON_SLOT_CPU_PACKAGE, Temperature>(
        Reading(0x06030015, "CPU Package", 1500, 350, 1451, 350, 1800)),
    ItemLink<g_hwmonSlots, HWMON_SLOT_MOTHERBOARD, Temperature>(
        Reading(0x06030020, "Motherboard", 600, 350, 551, 350, 900)),
    ItemLink<g_hwmonSlots, HWMON_SLOT_VRM_THERMISTOR, Temperature>(
        Reading(0x06030021, "VRM Thermistor", 1100, 0, 1401, 0, 1400)),
    ItemLink<g_hwmonSlots, HWMON_SLOT_CPU_FAN, FanSpeed>(
        Reading(0x06040013, "CPU Fan", 0, 200, 7001, 200, 7200)),
    ItemLink<g_hwmonSlots, HWMON_SLOT_CPU_OPT_FAN, FanSpeed>(
        Reading(0x06040050, "CPU OPT Fan", 0, 200, 7001, 200, 7200)),
    ItemLink<g_hwmonSlots, HWMON_SLOT_CHASSIS_FAN1, FanSpeed>(
        Reading(0x06040051, "Chassis Fan 1", 0, 200, 7001, 200, 7200)),
    ItemLink<g_hwmonSlots, HWMON_SLOT_CHASSIS_FAN2, FanSpeed>(
        Reading(0x06040059, "Chassis Fan 2", 0, 200, 7001, 200, 7200)),
    ItemLink<g_hwmonSlots, HWMON_SLOT_CHASSIS_FAN3, FanSpeed>(
        Reading(0x0604005D, "Chassis Fan 3", 0, 200, 7001, 200, 7200)),
    ItemLink<g_hwmonSlots, HWMON_SLOT_AIO_PUMP, FanSpeed>(
        Reading(0x0604005E, "AIO Pump", 0, 0, 7201, 0, 7200)),
    ItemLink<g_hwmonSlots, HWMON_SLOT_CHASSIS_FAN4, FanSpeed>(
        Reading(0x0604005F, "Chassis Fan 4", 0, 0, 7201, 0, 7200)),
    ItemLink<g_hwmonSlots, HWMON_SLOT_CPU_CORE_VOLTAGE, Voltage>(
        Reading(0x06020011, "CPU Core Voltage", 0, 0, 1701, 0, 1700)),
    ItemLink<g_hwmonSlots, HWMON_SLOT_12V, Voltage>(
        Reading(0x06020080, "+12V", 0, 10800, 2401, 10800, 13200)),
    ItemLink<g_hwmonSlots, HWMON_SLOT_5V, Voltage>(Reading(0x06020081, "+5V", 0, 4500, 1001, 4500, 5500)),
    ItemLink<g_hwmonSlots, HWMON_SLOT_3V3, Voltage>(Reading(0x06020082, "+3.3V", 0, 2970, 661, 2970, 3630)),
    ItemLink<g_hwmonSlots, HWMON_SLOT_MEMORY_CONTROLLER_VOLTAGE, Voltage>(
        Reading(0x06020083, "Memory Controller Voltage", 0, 1000, 1001, 1000, 2000)),
};

} // namespace

// constinit makes the build fail if the chain would need code to run at start-up, so it is ready
// before any dynamic initializer uses it.
constinit const Chain kHwmonChain = MakeChain(kLinks);
