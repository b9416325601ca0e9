// The start-up chain of group 0x06, hardware monitor: temperatures, fan speeds, voltages.
#pragma once

#include "framework/items.h"

// Slots of the objects this chain builds, in link order.
enum HwmonSlot : uint32_t {
    HWMON_SLOT_HEADER,
    HWMON_SLOT_CPU,
    HWMON_SLOT_CPU_PACKAGE,
    HWMON_SLOT_MOTHERBOARD,
    HWMON_SLOT_VRM_THERMISTOR,
    HWMON_SLOT_CPU_FAN,
    HWMON_SLOT_CPU_OPT_FAN,
    HWMON_SLOT_CHASSIS_FAN1,
    HWMON_SLOT_CHASSIS_FAN2,
    HWMON_SLOT_CHASSIS_FAN3,
    HWMON_SLOT_AIO_PUMP,
    HWMON_SLOT_CHASSIS_FAN4,
    HWMON_SLOT_CPU_CORE_VOLTAGE,
    HWMON_SLOT_12V,
    HWMON_SLOT_5V,
    HWMON_SLOT_3V3,
    HWMON_SLOT_MEMORY_CONTROLLER_VOLTAGE,
    HWMON_SLOT_COUNT
};

extern C_ITEM *g_hwmonSlots[HWMON_SLOT_COUNT];
extern const Chain kHwmonChain;
