#include "tools/zlhub/ValueText.h"

#include "tools/common/ToolError.h"
#include "tools/zlhub/ValueParser.h"

#include <fmt/format.h>

namespace zlhub {

namespace ValueText {

namespace {

// The refusal of a plain number for an item with a unit: what it is as an index, and how to write
// either reading. The number is given back in decimal, so that "0x2A" suggests "42x".
[[noreturn]] void refuseUnsaid(const ItemRange &range, std::string_view text, uint32_t value,
                               const std::string &subject)
{
    const Units::Unit &unit = *range.unit();
    auto index = static_cast<int32_t>(value);
    std::string number =
        !text.empty() && text[0] == '-' ? fmt::format("{}", index) : fmt::format("{}", value);
    auto quantity = range.quantity(index);
    std::string written =
        number +
        Units::typedSuffix(unit.dimension, quantity ? quantity->amount : int64_t(index) * unit.magnitude);
    if (unit.reading)
        throw ToolError(fmt::format("{}: {} is the item's own count here ({}): write {}, or --index {}",
                                    subject, number, *range.quantityText(index), written, number));
    auto indexes = range.indexes();
    if (!indexes || (index >= indexes->first && index <= indexes->second))
        throw ToolError(fmt::format("{}: {} is an index here ({}): write {}, or --index {}", subject, number,
                                    *range.quantityText(index), written, number));
    throw ToolError(fmt::format("{}: {} is no index here ({}): write the quantity with its unit ({}), or add "
                                "--raw for the raw index",
                                subject, number, *range.text(), written));
}

} // namespace

uint32_t resolve(const ItemRange &range, std::string_view text, Plain plain, const std::string &subject)
{
    if (plain == Plain::Unsaid && range.unit() != nullptr) {
        // Index 0 of a voltage target is no target rather than a quantity: 0 says that alone.
        auto value = ValueParser::parseValue(text);
        if (value && !(*value == 0 && range.unit()->zeroIsNone && !range.unit()->reading))
            refuseUnsaid(range, text, *value, subject);
    }
    return range.resolve(text, plain == Plain::Raw);
}

} // namespace ValueText

} // namespace zlhub
