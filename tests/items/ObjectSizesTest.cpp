// The bytes each item object takes from the arena: the class's fields one
// after the other, with no padding. A drift names the class and the
// difference.

#include <gtest/gtest.h>

#include "framework/item_classes.h"
#include "items/cpu/dram_pmic.h"
#include "items/cpu/external_voltage.h"
#include "items/cpu/internal_voltage.h"
#include "items/cpu/ratio_items.h"
#include "items/cpu/ring_graphics_avx.h"
#include "items/fan/fan_mode.h"
#include "items/fan/fan_source.h"
#include "items/hwmon/hwmon_items.h"
#include "items/setup/boot_chain.h"
#include "items/setup/rgb_led_chain.h"

namespace {

struct ClassSize {
    const char *name;
    size_t actual;
    size_t expected; // in the 32-bit plug-in
};

#define CLASS_SIZE(T, bytes)                                                                                 \
    ClassSize                                                                                                \
    {                                                                                                        \
#T, sizeof(T), bytes                                                                                 \
    }

// The table pointer and the 40-byte descriptor copy.
constexpr size_t kItem = 44;
// The cache, then the GUID and name pointers, the offset and the size.
constexpr size_t kVariable = kItem + 4 + 16;

const ClassSize kSizes[] = {
    CLASS_SIZE(C_ITEM, kItem),
    CLASS_SIZE(C_CONSTANT_ITEM, kItem),
    CLASS_SIZE(C_GENERAL_ITEM, kItem + 4),
    CLASS_SIZE(C_VALUE_ITEM, kItem + 4),
    CLASS_SIZE(C_VARIABLE_ITEM, kVariable),
    CLASS_SIZE(C_SETUP_ITEM, kVariable),
    CLASS_SIZE(C_VEXFAN_SETUP_ITEM, kVariable),
    CLASS_SIZE(C_OCMR_ITEM, kVariable),
    CLASS_SIZE(C_OCMR_AP_ITEM, kVariable),
    CLASS_SIZE(C_OCMR_ITEM_BCLK, kVariable),
    // Three register bytes, the zero index, the id copy, two mode bytes.
    CLASS_SIZE(C_VRM_VOLTAGE, kVariable + 3 + 4 + 4 + 2),
    // The 8-bit address, the register, the zero index.
    CLASS_SIZE(C_MISC_VOLTAGE, kVariable + 2 + 4),
    CLASS_SIZE(C_GPIO_RAIL_ITEM, kVariable),
    // Three sub-item records and the terminator: 22 words.
    CLASS_SIZE(C_GROUP3_CPU_INTERNAL_VOLTAGE, kItem + 88),
    CLASS_SIZE(C_CORE_SELECT_ITEM, kItem + 1),
    CLASS_SIZE(C_TURBO_RATIO_ITEM, kItem + 1),
    CLASS_SIZE(C_DRAM_PMIC_ITEM, kItem + 1),
    CLASS_SIZE(C_PMIC_SELECT_ITEM, kItem + 1),
    CLASS_SIZE(C_RING_RATIO_ITEM, kItem),
    CLASS_SIZE(GT_RATIO_ITEM, kItem),
    CLASS_SIZE(C_AVX_OFFSET_ITEM, kItem),
    CLASS_SIZE(C_FAN_MODE_DETECT_ITEM, kItem),
    CLASS_SIZE(C_FAN_EQ_MODE_ITEM, kItem + 2),
    // The count byte, then sixteen source words.
    CLASS_SIZE(C_FAN_SOURCE_SLOT, kItem + 1 + 64),
    CLASS_SIZE(C_SIO_FAN_SOURCE_ITEM, kItem),
    CLASS_SIZE(C_FAN_MULTI_SOURCE_ITEM, kItem),
    CLASS_SIZE(C_HOST_TEMPERATURE_ITEM, kItem + 4),
    CLASS_SIZE(C_HWM_TEMPERATURE_ITEM, kItem + 2),
    CLASS_SIZE(C_HWM_FAN_SPEED_ITEM, kItem + 3),
    // Port offset and source kind, then divider offset, R1 and R2.
    CLASS_SIZE(C_HWM_VOLTAGE_ITEM, kItem + 2 + 12),
    CLASS_SIZE(C_ENTER_SETUP_ITEM, kItem),
    CLASS_SIZE(C_BOOT_OPTION_ITEM, kVariable),
    // The stored setting and the companion flag.
    CLASS_SIZE(C_RGB_LED_SWITCH_ITEM, kVariable + 8),
};

TEST(ItemObjectSizes, EveryClassTakesExactlyItsFields)
{
    if (sizeof(void *) != 4)
        GTEST_SKIP() << "the plug-in is a 32-bit library";
    for (const ClassSize &size : kSizes)
        EXPECT_EQ(size.actual, size.expected)
            << size.name << " takes " << static_cast<long>(size.actual) - static_cast<long>(size.expected)
            << " bytes more than its fields";
}

} // namespace
