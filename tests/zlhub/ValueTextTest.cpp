// A plain number for an item with a unit: refused with both readings unless --index or --raw says
// what it is; the quantity itself and plain indexes of items without a unit go through. And the
// operation of a set, by name or number.
#include "tools/zlhub/ValueText.h"
#include "tools/common/ToolError.h"
#include "tools/zlhub/Units.h"
#include "tools/zlhub/ValueParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zlhub;
using testing::HasSubstr;
using Plain = ValueText::Plain;

// Named, since the suite's sources share one unit with the other range tests' fixtures.
namespace plainNumbers {

// Ranges as the items' descriptors and sub-value records give them.
ItemRange pCoreRatio()
{
    return ItemRange("ratio", 32, 1, 54, Units::unitOf(0x03060013, 32));
}
ItemRange bclk()
{
    return ItemRange("BCLK", 0xFF009C40, 10, 49801, Units::unitOf(0x03010011, 0xFF009C40));
}
ItemRange pmicFrequency()
{
    return ItemRange("PMIC", 500, 250, 4, Units::unitOf(0x030E0020, 500));
}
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
ItemRange cpuTemperature()
{
    return ItemRange("CPU", 350, 1, 701, Units::unitOf(0x06030012, 350));
}
ItemRange fanSwitch()
{
    return ItemRange("fan", 0, 1, 2, Units::unitOf(0x04070010, 0));
}

struct Case {
    ItemRange (*range)();
    const char *text;
    Plain plain;
    std::optional<uint32_t> value; // null: refused
    const char *message = "";      // part of the refusal
};

TEST(ValueText, APlainNumberForAnItemWithAUnitNeedsToSayWhatItIs)
{
    const Case cases[] = {
        // Both readings, each written out to be typed.
        {pCoreRatio, "42", Plain::Unsaid, std::nullopt,
         "subject: 42 is an index here (74x): write 42x, or --index 42"},
        {pCoreRatio, "0x2A", Plain::Unsaid, std::nullopt,
         "42 is an index here (74x): write 42x, or --index 42"},
        {bclk, "100", Plain::Unsaid, std::nullopt,
         "100 is an index here (41 MHz): write 100MHz, or --index 100"},
        {pmicFrequency, "1", Plain::Unsaid, std::nullopt, "1 is an index here (750 kHz): write 1kHz"},
        {coreOffset, "949", Plain::Unsaid, std::nullopt,
         "949 is an index here (-50 mV): write 949mV, or --index"},
        {coreOffset, "-50", Plain::Unsaid, std::nullopt,
         "-50 is no index here (indexes 0 to 1998 (-999 mV to 999 mV)): write the quantity with its unit "
         "(-50mV), or add --raw"},
        {pCoreRatio, "200", Plain::Unsaid, std::nullopt, "indexes 0 to 53 (32x to 85x)"},
        {coreTarget, "1000", Plain::Unsaid, std::nullopt, "1000 is an index here (1250 mV)"},
        {cpuTemperature, "450", Plain::Unsaid, std::nullopt,
         "450 is the item's own count here (45 \xC2\xB0"
         "C): write 450C, or --index 450"},
        // The quantity itself, and a target's none.
        {pCoreRatio, "42x", Plain::Unsaid, 10u},
        {bclk, "100MHz", Plain::Unsaid, 6000u},
        {coreOffset, "-50mV", Plain::Unsaid, 949u},
        {coreTarget, "0", Plain::Unsaid, 0u},
        // --index: the index, checked; a quantity is still one.
        {pCoreRatio, "42", Plain::Index, 42u},
        {pCoreRatio, "42x", Plain::Index, 10u},
        {pCoreRatio, "54", Plain::Index, std::nullopt, "\"54\" is outside the range of ratio"},
        {coreOffset, "949", Plain::Index, 949u},
        {cpuTemperature, "450", Plain::Index, 450u},
        // --raw: the raw index, unchecked.
        {pCoreRatio, "200", Plain::Raw, 200u},
        {pCoreRatio, "42x", Plain::Raw, std::nullopt, "--raw passes the raw index"},
        // Without a unit a plain number is the index, as before.
        {fanSwitch, "1", Plain::Unsaid, 1u},
        {fanSwitch, "7", Plain::Unsaid, std::nullopt, "\"7\" is outside the range of fan"},
        {coreMode, "1", Plain::Unsaid, 1u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " as " + std::to_string(static_cast<int>(c.plain)));
        ItemRange range = c.range();
        if (c.value) {
            EXPECT_EQ(ValueText::resolve(range, c.text, c.plain, "subject"), *c.value);
            continue;
        }
        try {
            uint32_t value = ValueText::resolve(range, c.text, c.plain, "subject");
            ADD_FAILURE() << "went through as " << value;
        } catch (const ToolError &error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
    }
}

TEST(ValueParser, OperationsByNameOrNumber)
{
    const struct {
        const char *text;
        std::optional<uint32_t> operation;
    } cases[] = {
        {"persist", 1u},      {"now", 2u},        {"both", 3u},          {"0", 0u},
        {"0x2", 2u},          {"7", 7u},          {"Now", std::nullopt}, {"apply", std::nullopt},
        {"-1", std::nullopt}, {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ValueParser::parseOperation(c.text), c.operation) << c.text;
    EXPECT_EQ(ValueParser::operationText(2), "2 (now)");
    EXPECT_EQ(ValueParser::operationText(0), "0");
}

} // namespace plainNumbers
