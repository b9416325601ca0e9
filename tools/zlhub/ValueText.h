// A value as a person typed it for an item (or a sub-value), turned into what the item takes. An
// item measured in a unit takes the quantity with its suffix ("42x", "100MHz", "-50mV"): a plain
// number there could be either the index or the quantity (index 42 of "Performance Core Ratio" is
// 74x, index 100 of "BCLK Frequency" 41 MHz), so it is refused with both readings unless the line
// says it is the index (--index) or the raw index (--raw). An item without a unit takes plain
// indexes as before.
#pragma once

#include "tools/zlhub/ItemRange.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zlhub {

namespace ValueText {

// What a plain number stands for.
enum class Plain {
    Unsaid, // refused for an item with a unit; the index, checked, for one without
    Index,  // the index, checked against the range (--index)
    Raw,    // the raw index, unchecked (--raw)
};

// The value to hand the item for `text`, checked against `range`; `subject` names the item or the
// sub-value in messages. ToolError for a value refused.
uint32_t resolve(const ItemRange &range, std::string_view text, Plain plain, const std::string &subject);

} // namespace ValueText

} // namespace zlhub
