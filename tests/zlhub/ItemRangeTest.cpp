// What a person types for an item's value, turned into what the item takes: indexes checked
// against the range, quantities turned into indexes through the base and step, and the quantities
// shown for values.
#include "tools/zlhub/ItemRange.h"
#include "tools/common/ToolError.h"
#include "tools/zlhub/Units.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zlhub;

namespace {

using testing::HasSubstr;

// Ranges as the items' descriptors and sub-value records give them.
ItemRange coreOffset()
{
    return ItemRange("offset", 0x00FFFC19, 1, 1999, Units::unitOf(0x030D0012, 0x00FFFC19, 0));
}
ItemRange coreTarget()
{
    return ItemRange("target", 250, 1, 1671, Units::unitOf(0x030D0012, 250, 1));
}
ItemRange coreMode()
{
    return ItemRange("mode", 0, 1, 2, Units::unitOf(0x030D0012, 0, 2));
}
ItemRange pCoreRatio()
{
    return ItemRange("ratio", 32, 1, 54, Units::unitOf(0x03060013, 32));
}
ItemRange bclk()
{
    return ItemRange("BCLK", 0xFF009C40, 10, 49801, Units::unitOf(0x03010011, 0xFF009C40));
}
ItemRange pchRail()
{
    return ItemRange("rail", 0xFE019A28, 10000, 2, Units::unitOf(0x03020038, 0xFE019A28));
}
ItemRange cpuTemperature()
{
    return ItemRange("CPU", 350, 1, 701, Units::unitOf(0x06030012, 350));
}
ItemRange fanSwitch()
{
    return ItemRange("fan", 0, 1, 2, Units::unitOf(0x04070010, 0));
}
ItemRange itemFlag()
{
    return ItemRange("flag", 0, 0, 0, Units::unitOf(0x00060001, 0));
}

struct ResolveCase {
    ItemRange (*range)();
    const char *text;
    bool raw;
    std::optional<uint32_t> value; // null: refused
    const char *message = "";      // part of the refusal
};

TEST(ItemRange, TurnsIndexesAndQuantitiesIntoTheValueTheItemTakes)
{
    const ResolveCase cases[] = {
        // The core offset: base -999 mV, step 1 mV.
        {coreOffset, "-50mV", false, 949u},
        {coreOffset, "-0.05V", false, 949u},
        {coreOffset, "-50 mV", false, 949u},
        {coreOffset, "-50MV", false, 949u}, // suffixes are case-insensitive
        {coreOffset, "999mV", false, 1998u},
        {coreOffset, "949", false, 949u}, // a plain number is the index
        {coreOffset, "-50.5mV", false, std::nullopt,
         "the nearest are -51 mV (index 948) and -50 mV (index 949)"},
        {coreOffset, "1000mV", false, std::nullopt, "indexes 0 to 1998 (-999 mV to 999 mV)"},
        {coreOffset, "-50", false, std::nullopt, "\"-50\" is outside the range of offset"},
        {coreOffset, "1999", false, std::nullopt, "outside the range"},
        {coreOffset, "-50", true, 0xFFFFFFCEu},
        {coreOffset, "-50mV", true, std::nullopt, "--raw passes the raw index"},
        {coreOffset, "5x", false, std::nullopt, "\"5x\" is a ratio, but offset is a voltage (in mV)"},
        // The target: index 0 is "no target", the others base 250 mV + index.
        {coreTarget, "251mV", false, 1u},
        {coreTarget, "1.92V", false, 1670u},
        {coreTarget, "0", false, 0u},
        {coreTarget, "250mV", false, std::nullopt,
         "which stands for none: give 0 for none, or from 251 mV up"},
        {coreTarget, "1921mV", false, std::nullopt, "indexes 1 to 1670 (251 mV to 1920 mV), or 0 for none"},
        {coreMode, "1", false, 1u},
        {coreMode, "2", false, std::nullopt, "indexes 0 to 1;"},
        {coreMode, "1mV", false, std::nullopt, "mode has no unit"},
        // A ratio is the ratio itself: base + index.
        {pCoreRatio, "42x", false, 10u},
        {pCoreRatio, "85X", false, 53u},
        {pCoreRatio, "86x", false, std::nullopt, "indexes 0 to 53 (32x to 85x)"},
        {pCoreRatio, "31x", false, std::nullopt, "outside the range"},
        {pCoreRatio, "42.5x", false, std::nullopt, "the nearest are 42x (index 10) and 43x (index 11)"},
        {pCoreRatio, "200", false, std::nullopt, "\"200\" is outside the range of ratio"},
        {pCoreRatio, "200", true, 200u},
        {pCoreRatio, "100MHz", false, std::nullopt, "is a frequency, but ratio is a ratio"},
        // BCLK: base 40000 kHz behind the code byte 0xFF, step 10 kHz.
        {bclk, "100MHz", false, 6000u},
        {bclk, "100000kHz", false, 6000u},
        {bclk, "40mhz", false, 0u},
        {bclk, "100.005MHz", false, std::nullopt, "100 MHz (index 6000) and 100.01 MHz (index 6001)"},
        {bclk, "39.99MHz", false, std::nullopt, "outside the range"},
        // A rail voltage whose base (code byte 0xFE) is in tens of microvolts.
        {pchRail, "1.05V", false, 0u},
        {pchRail, "1150mV", false, 1u},
        {pchRail, "1.1V", false, std::nullopt, "1050 mV (index 0) and 1150 mV (index 1)"},
        // A reading is the quantity itself, in tenths of a degree.
        {cpuTemperature, "45C", false, 450u},
        {cpuTemperature,
         "45.2\xC2\xB0"
         "C",
         false, 452u},
        {cpuTemperature, "45.25C", false, std::nullopt,
         "45.2 \xC2\xB0"
         "C (index 452) and 45.3"},
        // Items without a unit take plain indexes only.
        {fanSwitch, "1", false, 1u},
        {fanSwitch, "7", false, std::nullopt, "\"7\" is outside the range of fan: indexes 0 to 1;"},
        {fanSwitch, "-1", false, std::nullopt, "outside the range"},
        {fanSwitch, "7", true, 7u},
        {fanSwitch, "1rpm", false, std::nullopt,
         "fan has no unit: give a plain index, not the quantity \"1rpm\""},
        {itemFlag, "0xFFFFFFFF", false, 0xFFFFFFFFu}, // no range: anything goes through
        {itemFlag, "5mV", false, std::nullopt, "has no unit"},
    };
    for (const ResolveCase &c : cases) {
        ItemRange range = c.range();
        SCOPED_TRACE(std::string(c.text) + (c.raw ? " --raw" : ""));
        if (c.value) {
            EXPECT_EQ(range.resolve(c.text, c.raw), *c.value);
            continue;
        }
        try {
            uint32_t value = range.resolve(c.text, c.raw);
            ADD_FAILURE() << "went through as " << value;
        } catch (const ToolError &error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
    }
}

TEST(ItemRange, ShowsTheQuantityAValueStandsFor)
{
    const struct {
        ItemRange (*range)();
        int32_t value;
        std::optional<std::string> text;
    } cases[] = {
        {coreOffset, 949, "-50 mV"},
        {coreOffset, 0, "-999 mV"},
        {coreTarget, 0, "none"},
        {coreTarget, 750, "1000 mV"},
        {coreMode, 1, std::nullopt},
        {pCoreRatio, 28, "60x"},
        {bclk, 6000, "100 MHz"},
        {bclk, 1, "40.01 MHz"},
        {pchRail, 1, "1150 mV"},
        {cpuTemperature, 452,
         "45.2 \xC2\xB0"
         "C"},
        {fanSwitch, 1, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.range().quantityText(c.value), c.text) << c.value;
}

TEST(Units, ParsesNumbersWithTheirSuffixesExactly)
{
    using D = Units::Dimension;
    const struct {
        const char *text;
        std::optional<std::pair<D, int64_t>> quantity; // in the dimension's finest unit
    } cases[] = {
        {"1.25V", std::pair(D::Voltage, 1250000)},
        {"-50mV", std::pair(D::Voltage, -50000)},
        {"+3mv", std::pair(D::Voltage, 3000)},
        {"750kHz", std::pair(D::Frequency, 750000)},
        {"1GHz", std::pair(D::Frequency, 1000000000)},
        {"3600rpm", std::pair(D::Speed, 3600000)},
        {"125W", std::pair(D::Power, 125000)},
        {".5W", std::pair(D::Power, 500)},
        {"42x", std::pair(D::Ratio, 42000)},
        {"45c", std::pair(D::Temperature, 45000)},
        {"1.0000001V", std::nullopt}, // finer than a microvolt
        {"1.2.3V", std::nullopt},
        {"1.V", std::nullopt},
        {"mV", std::nullopt},
        {"0x5mV", std::nullopt},
        {"5", std::nullopt},
        {"5 ", std::nullopt},
        {"5  mV", std::nullopt},
        {"5volts", std::nullopt},
        {"1234567890mV", std::nullopt}, // more digits than kept
    };
    for (const auto &c : cases) {
        auto quantity = Units::parse(c.text);
        ASSERT_EQ(quantity.has_value(), c.quantity.has_value()) << c.text;
        if (quantity) {
            EXPECT_EQ(quantity->dimension, c.quantity->first) << c.text;
            EXPECT_EQ(quantity->amount, c.quantity->second) << c.text;
        }
    }
}

TEST(Units, FamiliesAreKeyedByIdRangeSubValueAndCodeByte)
{
    EXPECT_EQ(Units::unitOf(0x030D0022, 0, 0)->dimension, Units::Dimension::Voltage);
    EXPECT_EQ(Units::unitOf(0x030D0022, 0, 2), nullptr);             // the target mode
    EXPECT_EQ(Units::unitOf(0x040D001D, 0, 0), nullptr);             // a fan's structured switch
    EXPECT_EQ(Units::unitOf(0x03020034, 0xFE0249F0)->magnitude, 10); // tens of microvolts
    EXPECT_EQ(Units::unitOf(0x03020027, 600)->magnitude, 1000);      // millivolts
    EXPECT_TRUE(Units::unitOf(0x06040013, 200)->reading);            // a fan speed
    EXPECT_EQ(Units::unitOf(0x0B060081, 0)->dimension, Units::Dimension::Power);
    EXPECT_EQ(Units::unitOf(0x030600F0, 0), nullptr); // a core-select item
}

} // namespace
