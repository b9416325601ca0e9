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

std::string status(int32_t status)
{
    const char *word = lookup(statusWords, status);
    return fmt::format("{} {}", status, word != nullptr ? word : "unknown");
}

} // namespace ItemText

} // namespace zlhub
