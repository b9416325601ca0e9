// The words the host shows beside an item's bare numbers: the setting a value stands for, and the
// name of an item that gives none.
#include "tools/zlhub/ItemText.h"
#include "ItemTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace zlhub;

namespace {

using ItemTestSupport::itemWith;

ItemDescriptor descriptor(ItemId id, const char *name = nullptr, int32_t count = 0,
                          const char *const *labels = nullptr)
{
    ItemDescriptor d{};
    d.id = id;
    d.name = name;
    d.count = count;
    d.optionLabels = labels;
    return d;
}

TEST(ItemText, ValuesOfEnumeratedItemsCarryTheirSetting)
{
    const struct {
        ItemId id;
        uint32_t value;
        std::optional<std::string> label;
    } cases[] = {
        {0x04070070, 0, "automatic"}, // "SYS Fan": the BIOS's fan control
        {0x04070070, 1, "DC"},
        {0x04070040, 2, "PWM"},        // "AUX4 Fan"
        {0x04070070, 3, std::nullopt}, // no control setting
        {0x04060018, 0, "DC"},         // "CPU fan PWM-DC" reports one less than the others
        {0x04060018, 1, "PWM"},
        {0x04060018, 2, std::nullopt},
        {0x04070078, 1, "DC"}, // "SYS fan PWM-DC"
        {0x04070078, 2, "PWM"},
        {0x04070078, 0, std::nullopt},
        {0x040D006D, 0, "DC"}, // "AUX1 Fan Low Speed Control Switch": the mode-sense pin
        {0x040D006D, 1, "PWM"},
        {0x0B070061, 255, "Auto"}, // "CPU C states"
        {0x0B070061, 1, "on"},
        {0x0B070062, 6, "power-saving"},  // "Package C State Limit"
        {0x0B070066, 4, "board default"}, // "ASPM"
        {0x0B070066, 2, "power-saving"},
        {0x0B070069, 3, "power-saving"}, // "PEG - ASPM"
        {0x0B070069, 2, std::nullopt},
        {0x0B070075, 1, "on"},                  // "Hot Plug 6"
        {0x0B060055, 1, "in force"},            // "Set Power Save C-state"
        {0x0B060080, 1, "power-saving limits"}, // "PPT Ctrl"
        {0x13060044, 0, "off"},                 // "RGB LED S5 Switch"
        {0x0B060081, 1, std::nullopt},          // "PPT Limit[W]": a quantity, not a setting
    };
    for (const auto &c : cases) {
        HubItem item = itemWith(descriptor(c.id, "item"));
        EXPECT_EQ(ItemText::valueLabel(item, c.value), c.label) << std::hex << c.id << " value " << c.value;
    }
}

TEST(ItemText, OptionLabelsOfTheItemComeFirst)
{
    // "Nexo Overclocking" offers values 0, 1, 3 and 5; the null entries are values not offered.
    static const char *const labels[] = {"Auto", "Manual", nullptr, "Profile", nullptr, "Memory EPP"};
    HubItem item = itemWith(descriptor(0x09080000, "Nexo Overclocking", 6, labels));
    EXPECT_EQ(ItemText::valueLabel(item, 3), "Profile");
    EXPECT_EQ(ItemText::valueLabel(item, 2), std::nullopt);
    EXPECT_EQ(ItemText::valueLabel(item, 6), std::nullopt);
    EXPECT_EQ(ItemText::valueLabels(item).size(), 4u);
    // An item of the host's table that brought labels of its own shows those.
    static const char *const own[] = {"Auto fan", "Fixed fan"};
    EXPECT_EQ(ItemText::valueLabel(itemWith(descriptor(0x04070070, "SYS Fan", 2, own)), 1), "Fixed fan");
}

TEST(ItemText, ItemsWithoutANameShowTheirGroups)
{
    EXPECT_EQ(ItemText::shownName(itemWith(descriptor(0x030600A0))), "CPU overclocking");
    EXPECT_EQ(ItemText::shownName(itemWith(descriptor(0x040600A0))), "fan control");
    EXPECT_EQ(ItemText::shownName(itemWith(descriptor(0x000600A0))), "general");
    // Not a header: the group and the id, so that it stays apart from the header.
    EXPECT_EQ(ItemText::shownName(itemWith(descriptor(0x0006000C))), "general 0x0006000C");
    EXPECT_EQ(ItemText::shownName(itemWith(descriptor(0x7F0600A0))), "group 0x7F");
    EXPECT_EQ(ItemText::shownName(itemWith(descriptor(0x030600A0, "Named"))), "Named");
    EXPECT_FALSE(ItemText::isGroupHeader(0x030600A1));
}

} // namespace
