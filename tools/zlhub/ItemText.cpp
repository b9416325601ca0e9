#include "tools/zlhub/ItemText.h"

#include "zl/records.h"

#include <fmt/format.h>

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

} // namespace ItemText

} // namespace zlhub
