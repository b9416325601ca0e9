#include "tools/zlhub/ItemText.h"

#include "tools/zlhub/FanHeaders.h"
#include "zl/records.h"

#include <fmt/format.h>

#include <span>

namespace zlhub {

namespace ItemText {

namespace {

struct Word {
    int32_t code;
    const char *text;
};

constexpr Word kindWords[] = {
    {0x01, "frequency"}, {0x02, "voltage"}, {0x03, "temperature"}, {0x04, "fan speed"}, {0x06, "value"},
    {0x07, "switch"},    {0x08, "choice"},  {0x0D, "data"},        {0x0E, "dram"},
};

constexpr Word statusWords[] = {
    {STATUS_SUCCESS, "success"},
    {STATUS_FAILURE, "failure"},
    {STATUS_NOT_SUPPORTED, "not supported"},
    {STATUS_SUCCESS | STATUS_DEFAULT_BIT, "success (default value)"},
    {STATUS_DATA_TOO_SMALL, "data area too small"},
    {STATUS_NOT_ANSWERED, "not answered"},
};

// The groups of the item ids (bits 31-24), named after what each holds.
constexpr Word groupWords[] = {
    {0x00, "general"},          {0x03, "CPU overclocking"},    {0x04, "fan control"},
    {0x06, "hardware monitor"}, {0x09, "performance profile"}, {0x0B, "power management"},
    {0x0E, "VRM settings"},     {0x10, "boot options"},        {0x11, "watchdog timer"},
    {0x13, "RGB LED"},
};

// The flag bits whose meaning is known: an internal item is never registered, a fixed one cannot be
// changed on this machine (group headers, general items, locked features), a reading is a value the
// host only reads (the hardware monitor, the default ratios). 0x08000000 marks items of the
// catalogue with no meaning given, so it stays a number.
struct FlagWord {
    uint32_t bit;
    const char *text;
};

constexpr FlagWord flagWords[] = {
    {ITEM_INTERNAL, "internal"},
    {ITEM_FLAG_FIXED, "fixed"},
    {ITEM_FLAG_READING, "reading"},
};

// The settings an item's value stands for, where the item gives no option labels of its own.
struct Meaning {
    uint32_t value;
    const char *text;
};

// The fan control items: the BIOS's fan control of the header's record.
constexpr Meaning fanControl[] = {{0, "automatic"}, {1, "DC"}, {2, "PWM"}};
// The PWM-DC items: the header's mode, as the BIOS fixed or detected it; the CPU header's item
// reports one less than the others.
constexpr Meaning fanMode[] = {{1, "DC"}, {2, "PWM"}};
constexpr Meaning cpuFanMode[] = {{0, "DC"}, {1, "PWM"}};
// The low-speed switches read the header's mode-sense pin.
constexpr Meaning fanModePin[] = {{0, "DC"}, {1, "PWM"}};
constexpr Meaning offOn[] = {{0, "off"}, {1, "on"}};
// The power-saving setup bytes: the value "Set Power Save C-state" stores when switched on, and the
// board's default it stores when switched off.
constexpr Meaning cStates[] = {{1, "on"}, {255, "Auto"}};
constexpr Meaning packageCStateLimit[] = {{6, "power-saving"}, {255, "Auto"}};
constexpr Meaning aspmOffOrPowerSaving[] = {{0, "off"}, {2, "power-saving"}};
constexpr Meaning rootPortAspm[] = {{2, "power-saving"}, {4, "board default"}};
constexpr Meaning pegAspm[] = {{0, "off"}, {3, "power-saving"}};
constexpr Meaning powerSaveCState[] = {{0, "not in force"}, {1, "in force"}};
constexpr Meaning pptControl[] = {{0, "default limits"}, {1, "power-saving limits"}};
// Whether the limits in force are one of the two sets "PPT Ctrl" chooses between.
constexpr Meaning pptFlag[] = {{0, "other limits"}, {1, "preset limits"}};

struct MeaningRow {
    ItemId id;
    std::span<const Meaning> meanings;
};

constexpr MeaningRow meaningRows[] = {
    {0x04070010, fanControl},
    {0x04070070, fanControl},
    {0x04070060, fanControl},
    {0x04070050, fanControl},
    {0x04070030, fanControl},
    {0x04070040, fanControl},
    {0x04060018, cpuFanMode},
    {0x04070078, fanMode},
    {0x04070068, fanMode},
    {0x04070058, fanMode},
    {0x04070038, fanMode},
    {0x04070048, fanMode},
    {0x040D001D, fanModePin},
    {0x040D007D, fanModePin},
    {0x040D006D, fanModePin},
    {0x040D005D, fanModePin},
    {0x040D004D, fanModePin},
    {0x0B070060, offOn},                // SpeedStep
    {0x0B070061, cStates},              // CPU C states
    {0x0B070062, packageCStateLimit},   // Package C State Limit
    {0x0B070063, offOn},                // PCI Express Native Power Management
    {0x0B070064, offOn},                // Native ASPM
    {0x0B070065, aspmOffOrPowerSaving}, // DMI Link ASPM Control
    {0x0B070066, rootPortAspm},         // ASPM
    {0x0B070067, aspmOffOrPowerSaving}, // DMI ASPM
    {0x0B070068, aspmOffOrPowerSaving}, // DMI Gen3 ASPM
    {0x0B070069, pegAspm},              // PEG - ASPM
    {0x0B070070, offOn},
    {0x0B070071, offOn},
    {0x0B070072, offOn}, // Hot Plug 1 to 6
    {0x0B070073, offOn},
    {0x0B070074, offOn},
    {0x0B070075, offOn},
    {0x0B060055, powerSaveCState},
    {0x0B060080, pptControl},
    {0x0B060083, pptFlag},
    {0x13060040, offOn},
    {0x13060044, offOn}, // RGB LED S0 and S5 switches
};

// Group headers: group << 24 | 0x0600A0.
constexpr uint32_t headerIdLow = 0x0600A0;

template <size_t N> const char *lookup(const Word (&words)[N], int32_t code)
{
    for (const Word &word : words)
        if (word.code == code)
            return word.text;
    return nullptr;
}

} // namespace

std::string kind(uint32_t id)
{
    uint32_t code = ItemKind(id);
    const char *word = lookup(kindWords, static_cast<int32_t>(code));
    return word != nullptr ? fmt::format("0x{:02X} {}", code, word) : fmt::format("0x{:02X}", code);
}

std::optional<std::string> kindName(uint32_t id)
{
    const char *word = lookup(kindWords, static_cast<int32_t>(ItemKind(id)));
    return word != nullptr ? std::optional<std::string>(word) : std::nullopt;
}

std::string status(int32_t status)
{
    return fmt::format("{} {}", status, statusName(status));
}

std::string statusName(int32_t status)
{
    const char *word = lookup(statusWords, status);
    return word != nullptr ? word : "unknown";
}

std::optional<std::string> groupName(uint32_t id)
{
    const char *word = lookup(groupWords, static_cast<int32_t>(ItemGroup(id)));
    return word != nullptr ? std::optional<std::string>(word) : std::nullopt;
}

std::string group(uint32_t id)
{
    auto name = groupName(id);
    return name ? fmt::format("0x{:02X} {}", ItemGroup(id), *name) : fmt::format("0x{:02X}", ItemGroup(id));
}

Flags flags(uint32_t flags)
{
    Flags decoded{{}, flags};
    for (const FlagWord &word : flagWords) {
        if ((flags & word.bit) != 0) {
            decoded.names.emplace_back(word.text);
            decoded.otherBits &= ~word.bit;
        }
    }
    return decoded;
}

std::string flagsText(uint32_t value)
{
    Flags decoded = flags(value);
    std::string text;
    for (const std::string &name : decoded.names)
        text += (text.empty() ? "" : ", ") + name;
    if (decoded.otherBits != 0)
        text += fmt::format("{}0x{:08X}", text.empty() ? "" : ", ", decoded.otherBits);
    return text.empty() ? "-" : text;
}

bool isGroupHeader(uint32_t id)
{
    return (id & 0xFFFFFF) == headerIdLow;
}

std::string shownName(const HubItem &item)
{
    if (item.name())
        return *item.name();
    std::string group = groupName(item.id()).value_or(fmt::format("group 0x{:02X}", ItemGroup(item.id())));
    return isGroupHeader(item.id()) ? group : fmt::format("{} 0x{:08X}", group, item.id());
}

std::optional<std::string> valueLabel(const HubItem &item, uint32_t value)
{
    if (item.labels()) {
        if (value < item.labels()->size() && (*item.labels())[value])
            return *(*item.labels())[value];
        return std::nullopt;
    }
    for (const MeaningRow &row : meaningRows) {
        if (row.id != item.id())
            continue;
        for (const Meaning &meaning : row.meanings)
            if (meaning.value == value)
                return meaning.text;
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::pair<uint32_t, std::string>> valueLabels(const HubItem &item)
{
    std::vector<std::pair<uint32_t, std::string>> labels;
    if (item.labels()) {
        for (size_t index = 0; index < item.labels()->size(); ++index)
            if ((*item.labels())[index])
                labels.emplace_back(static_cast<uint32_t>(index), *(*item.labels())[index]);
        return labels;
    }
    for (const MeaningRow &row : meaningRows)
        if (row.id == item.id())
            for (const Meaning &meaning : row.meanings)
                labels.emplace_back(meaning.value, meaning.text);
    return labels;
}

} // namespace ItemText

} // namespace zlhub
