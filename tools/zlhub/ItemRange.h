// The values an item (or one sub-value of a structured item) takes: `count` indexes from 0, each
// standing for the quantity base + index × step in the item's unit, if it has one. Turns what a
// person typed into the value the item gets, refusing what lies outside the range or between its
// steps, and gives the quantity a value stands for.
#pragma once

#include "tools/zlhub/HubItem.h"
#include "tools/zlhub/SubValues.h"
#include "tools/zlhub/Units.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zlhub {

class ItemRange {
  public:
    // A value the item takes beyond its range, with what it means to the item.
    struct Extra {
        uint32_t value;
        const char *meaning;
    };

    // `subject` names the item (or the sub-value) in messages.
    ItemRange(std::string subject, uint32_t base, int32_t step, int32_t count, const Units::Unit *unit,
              std::vector<Extra> extras = {});

    static ItemRange of(const HubItem &item);
    static ItemRange of(const HubItem &item, const SubValue &record);

    // The value to hand the item for `text`: a plain number is the index (a reading's quantity
    // itself), a number with a unit suffix the quantity. With `raw`, a plain number goes through as
    // given. ToolError, naming the range or the nearest allowed quantities, for anything else.
    uint32_t resolve(std::string_view text, bool raw) const;

    // A plain number given with --raw, as it is; ToolError for anything else.
    static uint32_t rawValue(std::string_view text);

    // The quantity `value` stands for; null when the item has no unit, or for the "none" index.
    std::optional<Units::Quantity> quantity(int32_t value) const;
    // "-50 mV", "42x", "no target"-like words for the none index, or null.
    std::optional<std::string> quantityText(int32_t value) const;

    const Units::Unit *unit() const { return unit_; }
    int32_t count() const { return count_; }
    // The first and last index a person may give (the none index not counted); null without a range.
    std::optional<std::pair<int32_t, int32_t>> indexes() const;

    // "indexes 0 to 53 (32x to 85x)", "indexes 0 to 1", or null when the item gives no range.
    std::optional<std::string> text() const;
    // "32x to 85x" (for a reading, "35 °C to 105 °C"), or null without a unit or a range.
    std::optional<std::string> quantitiesText() const;

  private:
    uint32_t resolvePlain(uint32_t value, std::string_view text) const;
    uint32_t resolveQuantity(const Units::Quantity &quantity, std::string_view text) const;
    [[noreturn]] void refuseOutside(std::string_view text) const;

    std::string subject_;
    int32_t base_; // the magnitude of the base word
    int32_t step_;
    int32_t count_;
    const Units::Unit *unit_;
    std::vector<Extra> extras_;
    // A reading whose descriptor counts its range in another unit than its value: that unit.
    std::optional<int64_t> rangeMagnitude_;
};

// "\"CPU Fan\" (0x04070010)", or the id alone for an item without a name.
std::string itemSubject(const HubItem &item);

} // namespace zlhub
