/*
 * Converts between the numbers items take and the quantities people read, both ways. The two of()
 * factories build a range from an item's descriptor or from one sub-value record, and small tables
 * here fill in what a descriptor leaves out. resolve() turns typed text into a value through
 * resolvePlain() or resolveQuantity(), and every refusal is a ToolError. indexes() is the one
 * place that decides which indexes are allowed, and both the checks and the range texts build on
 * it. Units whose reading flag is set take a separate path throughout, because their value is the
 * quantity itself and not an index.
 */
#include "tools/zlhub/ItemRange.h"

#include "tools/common/ToolError.h"
#include "tools/zlhub/ValueParser.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace zlhub {

namespace {

// Values items take beyond the range their descriptor gives: the core-select items choose a group
// by index and all groups (for a commit of the staged ratios) by 255.
struct ExtraRow {
    ItemId id;
    ItemRange::Extra extra;
};

// resolvePlain() accepts these before it looks at the range, and text() names them after it.
constexpr ExtraRow extraRows[] = {
    {0x030600F0, {255, "all groups"}},
    {0x030600F5, {255, "all groups"}},
};

std::vector<ItemRange::Extra> extrasFor(ItemId id)
{
    std::vector<ItemRange::Extra> extras;
    for (const ExtraRow &row : extraRows)
        if (row.id == id)
            extras.push_back(row.extra);
    return extras;
}

// Items whose descriptor gives no range but whose value is one byte of the hardware or the BIOS:
// the watchdog's count register, "System Performance" and the power-saving and link power bytes of
// the setup variables. The items take the low byte of whatever they are given, so -1 would arm the
// watchdog for 255 units and 300 would store 44; a person's value is checked against 0 to 255.
constexpr uint32_t ONE_BYTE_VALUES = 256;
// The watchdog, "System Performance", then the sixteen setup bytes (C-states, ASPM, hot plug).
constexpr ItemId oneByteItems[] = {
    0x11060007, 0x0B060001, 0x0B070060, 0x0B070061, 0x0B070062, 0x0B070063,
    0x0B070064, 0x0B070065, 0x0B070066, 0x0B070067, 0x0B070068, 0x0B070069,
    0x0B070070, 0x0B070071, 0x0B070072, 0x0B070073, 0x0B070074, 0x0B070075,
};

// Readings whose descriptor counts its base and step in a finer unit than the value: "PPT Value[W]"
// reads in tenths of a watt, but its base, step and count span 0 to 4,095,000 mW in steps of 100 mW
// (0 to 4095 W, the limit item's range, in the reading's tenths). Magnitudes in the finest unit.
struct RangeUnitRow {
    ItemId id;
    int64_t magnitude;
};

// Without a row here the range would be printed in the reading's own unit: 4,095,000 taken as
// tenths of a watt would show as 409,500 W.
constexpr RangeUnitRow rangeUnitRows[] = {
    {0x0B060082, 1}, // milliwatts
};

std::optional<int64_t> rangeMagnitudeOf(ItemId id)
{
    for (const RangeUnitRow &row : rangeUnitRows)
        if (row.id == id)
            return row.magnitude;
    return std::nullopt;
}

// A positive count from the descriptor wins. Otherwise a listed one-byte item gets 256, which
// indexes() turns into 0 to 255, and other items keep their count of zero or less, which indexes()
// takes as no range.
int32_t countOf(const ItemDescriptor &d)
{
    if (d.count > 0)
        return d.count;
    return std::find(std::begin(oneByteItems), std::end(oneByteItems), d.id) != std::end(oneByteItems)
               ? int32_t(ONE_BYTE_VALUES)
               : d.count;
}

// Rounds toward negative infinity, where C++ division rounds toward zero: -3 / 5 gives quotient 0
// and remainder -3, the signs differ, so the result is -1. resolveQuantity() needs this for
// quantities below the base, whose lower neighbour is a negative index.
int64_t floorDivide(int64_t numerator, int64_t denominator)
{
    int64_t quotient = numerator / denominator;
    if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0)))
        --quotient;
    return quotient;
}

} // namespace

std::string itemSubject(const HubItem &item)
{
    return item.name() ? fmt::format("\"{}\" (0x{:08X})", *item.name(), item.id())
                       : fmt::format("0x{:08X}", item.id());
}

ItemRange::ItemRange(std::string subject, uint32_t base, int32_t step, int32_t count, const Units::Unit *unit,
                     std::vector<Extra> extras)
    : subject_(std::move(subject)), base_(SubValues::signedBase(base)), step_(step), count_(count),
      unit_(unit), extras_(std::move(extras))
{
}

ItemRange ItemRange::of(const HubItem &item)
{
    const ItemDescriptor &d = item.descriptor();
    ItemRange range(itemSubject(item), d.base, d.step, countOf(d), Units::unitOf(d.id, d.base),
                    extrasFor(d.id));
    // Set only for readings, since quantitiesText() uses it in its reading branch alone; it stays
    // null for items without a row.
    if (range.unit_ != nullptr && range.unit_->reading)
        range.rangeMagnitude_ = rangeMagnitudeOf(d.id);
    return range;
}

// The record brings its own base, step and count, and its key helps choose the unit, so two
// sub-values of one item can have different units. No extras or range magnitude are looked up
// here.
ItemRange ItemRange::of(const HubItem &item, const SubValue &record)
{
    return ItemRange(fmt::format("sub-value {} of {}", SubValues::keyName(record.key), itemSubject(item)),
                     record.base, record.step, record.count,
                     Units::unitOf(item.id(), record.base, record.key));
}

std::optional<std::pair<int32_t, int32_t>> ItemRange::indexes() const
{
    // A reading has no indexes even when its descriptor gives a count, so resolve() does not check
    // a reading's value against a range.
    if (count_ <= 0 || (unit_ != nullptr && unit_->reading))
        return std::nullopt;
    // Where 0 means none, counting starts at 1. With a count of 1 only the none index exists,
    // first (1) exceeds the last index (0), and there is no range to give.
    int32_t first = unit_ != nullptr && unit_->zeroIsNone ? 1 : 0;
    if (first > count_ - 1)
        return std::nullopt;
    return std::pair(first, count_ - 1);
}

std::optional<Units::Quantity> ItemRange::quantity(int32_t value) const
{
    if (unit_ == nullptr)
        return std::nullopt;
    // Base and step play no part in a reading's value; only the unit's magnitude scales it.
    if (unit_->reading)
        return Units::Quantity{unit_->dimension, int64_t(value) * unit_->magnitude};
    if (unit_->zeroIsNone && value == 0)
        return std::nullopt;
    // Widened to 64 bits before multiplying, so a large index times the step does not overflow.
    // With base 32 and step 1, index 10 stands for 42 units.
    return Units::Quantity{unit_->dimension, (int64_t(base_) + int64_t(value) * step_) * unit_->magnitude};
}

std::optional<std::string> ItemRange::quantityText(int32_t value) const
{
    // quantity() returns null both for the none index and for an item without a unit; this test
    // tells the two apart.
    if (unit_ != nullptr && !unit_->reading && unit_->zeroIsNone && value == 0)
        return "none";
    auto q = quantity(value);
    return q ? std::optional(Units::format(*q)) : std::nullopt;
}

std::optional<std::string> ItemRange::quantitiesText() const
{
    if (unit_ == nullptr)
        return std::nullopt;
    if (unit_->reading) {
        if (count_ <= 0 || step_ <= 0)
            return std::nullopt;
        // The last value is count - 1 steps above the base: 0 + 40,950 × 100 = 4,095,000 for a
        // count of 40,951.
        int64_t last = int64_t(base_) + int64_t(count_ - 1) * step_;
        if (rangeMagnitude_) {
            Units::Dimension dimension = unit_->dimension;
            return fmt::format("{} to {}", Units::format({dimension, base_ * *rangeMagnitude_}),
                               Units::format({dimension, last * *rangeMagnitude_}));
        }
        // Both texts exist, because quantity() gives a result for any value of a reading.
        return fmt::format("{} to {}", *quantityText(base_), *quantityText(static_cast<int32_t>(last)));
    }
    auto range = indexes();
    if (!range)
        return std::nullopt;
    return fmt::format("{} to {}", *quantityText(range->first), *quantityText(range->second));
}

std::optional<std::string> ItemRange::text() const
{
    if (unit_ != nullptr && unit_->reading)
        return quantitiesText();
    auto range = indexes();
    if (!range)
        return std::nullopt;
    std::string text = fmt::format("indexes {} to {}", range->first, range->second);
    if (auto quantities = quantitiesText())
        text += fmt::format(" ({})", *quantities);
    if (unit_ != nullptr && unit_->zeroIsNone)
        text += ", or 0 for none";
    for (const Extra &extra : extras_)
        text += fmt::format(", or {} ({})", extra.value, extra.meaning);
    return text;
}

void ItemRange::refuseOutside(std::string_view text) const
{
    // The parameter hides the method of the same name, hence this->.
    auto range = this->text();
    throw ToolError(
        fmt::format("\"{}\" is outside the range of {}: {}; --raw passes a plain number as the raw index",
                    text, subject_, range ? *range : "it gives none"));
}

uint32_t ItemRange::rawValue(std::string_view text)
{
    auto plain = ValueParser::parseValue(text);
    if (!plain)
        throw ToolError(fmt::format("--raw passes the raw index: give a plain number, not \"{}\"", text));
    return *plain;
}

uint32_t ItemRange::resolve(std::string_view text, bool raw) const
{
    if (raw)
        return rawValue(text);
    // Plain numbers are tried first, so a bare number is taken as an index even for an item with a
    // unit; only text that is not a plain number is parsed as a quantity.
    auto plain = ValueParser::parseValue(text);
    if (plain)
        return resolvePlain(*plain, text);
    auto quantity = Units::parse(text);
    if (!quantity)
        throw ToolError(
            fmt::format("malformed value \"{}\" for {}: expected an index or a quantity", text, subject_));
    return resolveQuantity(*quantity, text);
}

uint32_t ItemRange::resolvePlain(uint32_t value, std::string_view text) const
{
    // Extras come first because they may lie outside the range, as 255 does for an item with fewer
    // groups.
    for (const Extra &extra : extras_)
        if (extra.value == value)
            return value;
    auto range = indexes();
    // Compared as signed, so 0xFFFFFFFF counts as -1 and falls below the first index. Without a
    // range every number passes, and 0 passes where it means none although indexes() starts at 1.
    auto index = static_cast<int32_t>(value);
    if (!range || (index >= range->first && index <= range->second) ||
        (index == 0 && unit_ != nullptr && unit_->zeroIsNone))
        return value;
    refuseOutside(text);
}

uint32_t ItemRange::resolveQuantity(const Units::Quantity &quantity, std::string_view text) const
{
    if (unit_ == nullptr)
        throw ToolError(
            fmt::format("{} has no unit: give a plain index, not the quantity \"{}\"", subject_, text));
    if (quantity.dimension != unit_->dimension)
        throw ToolError(fmt::format(
            "\"{}\" is a {}, but {} is a {} (in {})", text, Units::dimensionName(quantity.dimension),
            subject_, Units::dimensionName(unit_->dimension), Units::reportedUnit(unit_->dimension)));
    // A reading is the quantity itself, counted in its unit.
    int64_t base = unit_->reading ? 0 : base_;
    int64_t step = unit_->reading ? 1 : step_;
    // A zero step would divide by zero below, and a negative one would swap the lower and upper
    // neighbour.
    if (step <= 0)
        throw ToolError(fmt::format("{} gives no step to count quantities in: give a plain index, not \"{}\"",
                                    subject_, text));
    int64_t stepAmount = step * unit_->magnitude;
    int64_t offset = quantity.amount - base * unit_->magnitude;
    // With base -100, step 5 and magnitude 1, the quantity -52 has offset 48 and index 9, with 3
    // left over: it lies between index 9 (-55) and index 10 (-50).
    int64_t index = floorDivide(offset, stepAmount);
    auto range = indexes();
    if (offset != index * stepAmount) {
        int64_t below = index;
        int64_t above = index + 1;
        if (range) {
            // Refused as outside only when both neighbours miss the range. In the same example
            // with first index 0, -106 lies between -2 and -1 and is refused, while -103 lies
            // between -1 and 0 and is answered with index 0 as the nearest.
            if (above < range->first || below > range->second)
                refuseOutside(text);
            below = std::max<int64_t>(below, range->first);
            above = std::min<int64_t>(above, range->second);
        }
        auto named = [this](int64_t at) {
            auto value = static_cast<int32_t>(at);
            return fmt::format("{} (index {})", *quantityText(value), value);
        };
        std::string nearest = below == above
                                  ? fmt::format("the nearest allowed is {}", named(below))
                                  : fmt::format("the nearest are {} and {}", named(below), named(above));
        throw ToolError(fmt::format("\"{}\" falls between the steps of {}: {}", text, subject_, nearest));
    }
    if (range && (index < range->first || index > range->second)) {
        // The quantity that index 0 would compute to is not what the item does with 0, so it gets
        // its own message instead of silently choosing none.
        if (index == 0 && unit_->zeroIsNone)
            throw ToolError(fmt::format("\"{}\" is index 0 of {}, which stands for none: give 0 for none, or "
                                        "from {} up",
                                        text, subject_, *quantityText(range->first)));
        refuseOutside(text);
    }
    // Needed where there is no range, as for readings: nothing before this limits the index to 32
    // bits.
    if (index < INT32_MIN || index > INT32_MAX)
        throw ToolError(fmt::format("\"{}\" is beyond what {} can hold in 32 bits", text, subject_));
    // Goes through int32_t so that a negative index keeps its two's complement pattern: -5 becomes
    // 0xFFFFFFFB, which quantity() reads back as -5 after the callers' cast.
    return static_cast<uint32_t>(static_cast<int32_t>(index));
}

} // namespace zlhub
