// The bytes each item object takes from the arena: the class's fields one
// after the other, with no padding. A drift names the class and the
// difference.

#include <cstddef>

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
#include "items/power/package_power.h"
#include "items/power/power_items.h"
#include "items/power/profile_chain.h"
#include "items/setup/boot_chain.h"
#include "items/setup/rgb_led_chain.h"
#include "items/setup/vrm_chain.h"
#include "items/setup/watchdog_chain.h"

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
// A reading's sensor block: three bytes, then three 32-bit words.
constexpr size_t kHwmSensor = 3 + 12;

const ClassSize kSizes[] = {
    CLASS_SIZE(C_ITEM, kItem),
    CLASS_SIZE(C_CONSTANT_ITEM, kItem),
    CLASS_SIZE(C_GENERAL_ITEM, kItem + 4),
    CLASS_SIZE(C_VALUE_ITEM, kItem + 4),
    CLASS_SIZE(C_VARIABLE_ITEM, kVariable),
    CLASS_SIZE(C_SETUP_ITEM, kVariable),
    CLASS_SIZE(C_VEXFAN_SETUP_ITEM, kVariable),
    CLASS_SIZE(C_FAN_CONTROL_ITEM, kVariable),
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
    // One sensor block in all three readings: the port offset, the low-byte
    // port and the source kind, then the divider offset, R1 and R2.
    CLASS_SIZE(C_HWM_TEMPERATURE_ITEM, kItem + kHwmSensor),
    CLASS_SIZE(C_HWM_FAN_SPEED_ITEM, kItem + kHwmSensor),
    CLASS_SIZE(C_HWM_VOLTAGE_ITEM, kItem + kHwmSensor),
    CLASS_SIZE(C_CUSTOM_RATIO_ITEM, kVariable),
    CLASS_SIZE(C_OC_MODE_ITEM, kVariable),
    CLASS_SIZE(C_SYSTEM_PERFORMANCE_ITEM, kItem + 1),
    CLASS_SIZE(C_TURBO_PROFILE, kItem),
    CLASS_SIZE(C_CPU_SETUP_ITEM, kVariable),
    CLASS_SIZE(C_PCH_SETUP_ITEM, kVariable),
    CLASS_SIZE(C_SA_SETUP_ITEM, kVariable),
    CLASS_SIZE(C_POWER_SAVE_C_STATE, kItem),
    // The power-save control byte, the previous reading (two words), the
    // previous tick count, the last power, the two cTDP limits and the
    // power-saving value.
    CLASS_SIZE(C_PPT_ITEM, kItem + 1 + 8 + 4 * 5),
    // The current option.
    CLASS_SIZE(C_VRM_OPTION_ITEM, kVariable + 4),
    CLASS_SIZE(C_ENTER_SETUP_ITEM, kItem),
    CLASS_SIZE(C_BOOT_OPTION_ITEM, kVariable),
    // The stored setting and the companion flag.
    CLASS_SIZE(C_RGB_LED_SWITCH_ITEM, kVariable + 8),
    CLASS_SIZE(C_WATCHDOG_ITEM, kItem),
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

// The readings' sensor block in the one order that keeps each class's fields
// in their own order: a temperature's port and kind, a fan speed's two ports
// and kind, a voltage's port, kind, divider offset, R1 and R2.
TEST(ItemObjectSizes, TheReadingsShareOneSensorBlockInTheirFieldOrder)
{
    const struct {
        const char *field;
        size_t offset;
        size_t expected;
    } fields[] = {
        {"port offset", offsetof(HwmSensorFields, portOffset), 0},
        {"low-byte port", offsetof(HwmSensorFields, lowOffset), 1},
        {"source kind", offsetof(HwmSensorFields, sourceKind), 2},
        {"divider offset", offsetof(HwmSensorFields, dividerOffset), 3},
        {"R1", offsetof(HwmSensorFields, upperResistor), 7},
        {"R2", offsetof(HwmSensorFields, lowerResistor), 11},
        {"end", sizeof(HwmSensorFields), kHwmSensor},
    };
    for (const auto &f : fields)
        EXPECT_EQ(f.offset, f.expected) << f.field;
}

} // namespace

namespace {

// The whole catalogue as the start-up chains build it, whatever the board:
// the objects of registering links and of internal ones, and the arena bytes
// they take together. The bytes are the sum of every object's fields as the
// classes above hold them, chain by chain: 280 general, 4,220 CPU, 2,850
// fan, 988 monitor, 172 profile, 2,133 power, 248 VRM, 216 boot, 88
// watchdog, 144 RGB LED.
constexpr uint32_t kCatalogueBytes = 11339;
TEST(ItemObjectSizes, TheCatalogueTakesItsObjectsBytesFromTheArena)
{
    if (sizeof(void *) != 4)
        GTEST_SKIP() << "the plug-in is a 32-bit library";
    uint32_t registering = 0, internal = 0, bytes = 0;
    for (const Chain *chain : kStartupChains) {
        if (chain == nullptr)
            continue;
        for (uint32_t i = 0; i < chain->count; i++) {
            const ChainLink &link = chain->links[i];
            (link.entries.describe != nullptr ? registering : internal)++;
            bytes += link.objectSize;
        }
    }
    EXPECT_EQ(registering, 118u);
    EXPECT_EQ(internal, 59u);
    EXPECT_EQ(bytes, kCatalogueBytes)
        << "the catalogue takes " << static_cast<int64_t>(bytes) - static_cast<int64_t>(kCatalogueBytes)
        << " bytes more";

    // Building it takes exactly those bytes.
    uint32_t before = ArenaBytesUsed();
    RunStartupChains();
    EXPECT_EQ(ArenaBytesUsed() - before, bytes);
}

} // namespace
