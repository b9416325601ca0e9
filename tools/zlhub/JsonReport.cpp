/*
 * Renders the results of the host's commands as JSON text. Private builders turn items, calls and
 * requests into JSON values, and the public methods pass those to JsonStyle::document for the
 * final text. descriptorJson() serves both the list and the description of an item, and callJson()
 * serves both plain calls and sets, so a change to either shows in two reports. Numbers stay as
 * the item gave them, with the quantity, unit and label beside them, or null where there is none.
 * sequence() works on finished texts and joins them into one array.
 */
#include "tools/zlhub/JsonReport.h"

#include "tools/common/JsonStyle.h"
#include "tools/zlhub/EntryLists.h"
#include "tools/zlhub/FanHeaders.h"
#include "tools/zlhub/ItemRange.h"
#include "tools/zlhub/ItemText.h"
#include "tools/zlhub/SensorReport.h"
#include "tools/zlhub/SubValues.h"
#include "tools/zlhub/ValueParser.h"

#include <fmt/format.h>

namespace zlhub {

namespace {

using JsonStyle::Json;

// The quantity in its reporting unit: a whole number where it is one.
Json quantityJson(const std::optional<Units::Quantity> &quantity)
{
    if (!quantity)
        return nullptr;
    int64_t scale = Units::reportedScale(quantity->dimension);
    // Stays an integer when the scale divides the amount: with a scale of 1000, 42000 gives 42 and
    // 1250 gives 1.25.
    if (quantity->amount % scale == 0)
        return quantity->amount / scale;
    return static_cast<double>(quantity->amount) / static_cast<double>(scale);
}

Json unitJson(const ItemRange &range)
{
    // Both branches are spelled as Json because the conditional operator needs one common type.
    return range.unit() != nullptr ? Json(Units::reportedUnit(range.unit()->dimension)) : Json(nullptr);
}

// An item id as the number and as the hex text people write it in: "0x03060013".
std::string idHex(uint32_t id)
{
    return fmt::format("0x{:08X}", id);
}

Json labelJson(const HubItem &item, uint32_t value)
{
    auto label = ItemText::valueLabel(item, value);
    return label ? Json(*label) : Json(nullptr);
}

// The fan header the item serves, or null.
Json fanJson(ItemId id)
{
    const FanHeader *header = FanHeaders::ofItem(id);
    if (header == nullptr)
        return nullptr;
    return Json{{"index", header->index}, {"header", header->header}, {"record", header->record}};
}

// Labels and settings exclude each other: an item with its own labels gets an empty settings
// array, and one without gets null labels and whatever meanings the host knows for its values.
Json descriptorJson(const HubItem &item)
{
    const ItemDescriptor &d = item.descriptor();
    Json labels = nullptr;
    if (item.labels()) {
        labels = Json::array();
        // Gaps are kept as null so that a label's position in the array remains the value it
        // stands for.
        for (const auto &label : *item.labels())
            labels.push_back(label ? Json(*label) : Json(nullptr));
    }
    Json settings = Json::array();
    // valueLabels() would return the item's own labels again, so it is asked only when there are
    // none.
    if (!item.labels())
        for (const auto &[value, label] : ItemText::valueLabels(item))
            settings.push_back(Json{{"value", value}, {"label", label}});
    return Json{
        {"id", d.id},
        {"idHex", idHex(d.id)},
        {"name", ItemText::shownName(item)},
        // False where the item has no name of its own and shows its group's (a group header).
        {"nameGiven", item.name().has_value()},
        {"fan", fanJson(d.id)},
        {"settings", settings},
        {"flags", d.flags},
        {"defaultValue", d.defaultValue},
        {"base", d.base},
        {"step", d.step},
        {"count", d.count},
        {"labels", labels},
        {"lowerLimit", d.lowerLimit},
        {"upperLimit", d.upperLimit},
    };
}

// A row of the list: the descriptor with what the text list shows beside it (group, kind, the
// flags' names, the unit and range of quantities) and what the item's get answered.
Json listJson(const ListRow &row)
{
    // The row must point to an item; it is dereferenced without a check.
    const HubItem &item = *row.item;
    const ItemDescriptor &d = item.descriptor();
    ItemRange range = ItemRange::of(item);
    ItemText::Flags flags = ItemText::flags(d.flags);
    auto groupName = ItemText::groupName(d.id);
    auto kindName = ItemText::kindName(d.id);
    // Null for readings and for items without a range, which makes the four first and last fields
    // below null together.
    auto indexes = range.indexes();

    Json json = descriptorJson(item);
    Json entry{
        {"id", d.id},
        {"idHex", json["idHex"]},
        {"name", json["name"]},
        {"nameGiven", json["nameGiven"]},
        {"fan", json["fan"]},
        {"group", ItemGroup(d.id)},
        {"groupName", groupName ? Json(*groupName) : Json(nullptr)},
        {"kind", ItemKind(d.id)},
        {"kindName", kindName ? Json(*kindName) : Json(nullptr)},
        {"flags", d.flags},
        {"flagNames", flags.names},
        {"otherFlags", flags.otherBits},
    };
    // Copied by key from descriptorJson(), so a key renamed there has to be renamed in this list
    // as well.
    for (const char *key :
         {"defaultValue", "base", "step", "count", "labels", "settings", "lowerLimit", "upperLimit"})
        entry[key] = json[key];
    entry["unit"] = unitJson(range);
    entry["firstIndex"] = indexes ? Json(indexes->first) : Json(nullptr);
    entry["lastIndex"] = indexes ? Json(indexes->second) : Json(nullptr);
    // Can be null beside a valid first index, when the item has a range but no unit.
    entry["firstQuantity"] = indexes ? quantityJson(range.quantity(indexes->first)) : Json(nullptr);
    entry["lastQuantity"] = indexes ? quantityJson(range.quantity(indexes->second)) : Json(nullptr);
    // Written whatever the status is, so a reader of the JSON has to look at the status before
    // relying on the value, its quantity or its label.
    entry["value"] = row.reading.value;
    // The value is stored unsigned but counted signed: 0xFFFFFFFB is taken as -5 here, while the
    // value field shows the unsigned number.
    entry["quantity"] = quantityJson(range.quantity(static_cast<int32_t>(row.reading.value)));
    entry["label"] = labelJson(item, row.reading.value);
    entry["status"] = row.reading.status;
    entry["statusName"] = ItemText::statusName(row.reading.status);
    return entry;
}

} // namespace

// The flag is ignored: the JSON list has the same fields either way.
std::string JsonReport::list(const std::vector<ListRow> &rows, bool) const
{
    Json items = Json::array();
    for (const ListRow &row : rows)
        items.push_back(listJson(row));
    return JsonStyle::document(items);
}

std::string JsonReport::describe(const HubItem &item) const
{
    return JsonStyle::document(descriptorJson(item));
}

namespace {

// What a get or set left in the host's record.
Json callJson(const HubItem &item, const CallResult &result)
{
    // The range comes from the item's descriptor, not from the call, so the quantity is worked out
    // the same way as in the list.
    ItemRange range = ItemRange::of(item);
    Json call{
        {"id", result.id},
        {"idHex", idHex(result.id)},
        {"name", ItemText::shownName(item)},
        {"status", result.status},
        {"statusName", ItemText::statusName(result.status)},
        {"value", result.value},
        {"quantity", quantityJson(range.quantity(static_cast<int32_t>(result.value)))},
        {"unit", unitJson(range)},
        {"label", labelJson(item, result.value)},
        {"dataSize", result.dataSize},
        {"data", JsonStyle::bytes(result.data)},
    };
    // Entry lists and sub-value records are two readings of a call's area, and this flag keeps
    // them apart: an entry item is never decoded as sub-values further down.
    bool entryItem = EntryLists::isEntryItem(result.id);
    // Without a data area the entries key is left out altogether, which differs from an empty
    // list.
    if (result.hadDataArea && entryItem) {
        call["entries"] = EntryLists::decode(result.area);
        // The entries are read back from the JSON just built, so they must all be numbers. The
        // value and whether the call was a set are passed along, as the meaning is worked out from
        // them together with the entries.
        EntryLists::Meaning meant = EntryLists::meaning(
            result.id, call["entries"].get<std::vector<uint32_t>>(), result.value, result.fromSet);
        // Tests whether a fan is present, not its number, so fan index 0 is reported too.
        if (meant.fan) {
            call["listFan"] = Json{{"index", *meant.fan}, {"header", EntryLists::fanName(*meant.fan)}};
            Json sources = Json::array();
            for (uint32_t source : meant.sources)
                sources.push_back(
                    Json{{"id", source}, {"idHex", idHex(source)}, {"name", EntryLists::sourceName(source)}});
            call["sources"] = sources;
        }
        // A flag of its own instead of a test for an empty list: a feed list without feeds still
        // gives an empty fedIn array.
        if (meant.feedList) {
            Json feeds = Json::array();
            for (const auto &[fan, temperature] : meant.feeds)
                feeds.push_back(
                    Json{{"fan", fan}, {"header", EntryLists::fanName(fan)}, {"temperature", temperature}});
            call["fedIn"] = feeds;
        }
    }
    // Three conditions have to hold: the call had a data area, the item is of the data kind, and
    // it is not an entry item. Data that does not decode as records gives null as well, and the
    // report then has no subValues key, though the raw bytes remain under data.
    auto records = result.hadDataArea && ItemKind(result.id) == SubValues::dataKind && !entryItem
                       ? SubValues::decode(result.data)
                       : std::nullopt;
    if (records) {
        Json subValues = Json::array();
        for (const SubValue &r : *records) {
            // Each record counts in its own base, step and unit, so the item's range from above
            // must not be used for its sub-values.
            ItemRange subRange = ItemRange::of(item, r);
            subValues.push_back(Json{
                {"key", r.key},
                {"name", SubValues::keyName(r.key)},
                {"value", static_cast<int32_t>(r.value)},
                {"quantity", quantityJson(subRange.quantity(static_cast<int32_t>(r.value)))},
                {"unit", unitJson(subRange)},
                {"flags", r.flags},
                {"defaultValue", r.defaultValue},
                {"base", r.base},
                {"signedBase", SubValues::signedBase(r.base)},
                {"step", r.step},
                {"count", r.count},
            });
        }
        call["subValues"] = subValues;
    }
    return call;
}

// What a set asked, decoded: the value with its quantity, or the sub-values with theirs, and the
// operation. The sub-values replace what the area's pairs would not decode to.
Json setJson(const HubItem &item, const SetRequest &request, const CallResult &result)
{
    // Starts from the call's report, so the outer value and quantity describe what the call left
    // in the record, while those under "set" describe what was asked. The two can differ.
    Json call = callJson(item, result);
    ItemRange range = ItemRange::of(item);
    const char *operationName = ValueParser::operationName(request.operation);
    // Value, quantity and unit are null together when the request carried no single value, as a
    // set made only of sub-values may do.
    call["set"] = Json{
        {"value", request.value ? Json(*request.value) : Json(nullptr)},
        {"quantity",
         request.value ? quantityJson(range.quantity(static_cast<int32_t>(*request.value))) : Json(nullptr)},
        {"unit", request.value ? unitJson(range) : Json(nullptr)},
        {"raw", request.raw},
        {"operation", request.operation},
        {"operationName", operationName != nullptr ? Json(operationName) : Json(nullptr)},
    };
    // Assigning the key replaces any subValues that callJson() decoded from the answer; with no
    // sub-values in the request, the decoded ones stay.
    if (!request.subValues.empty()) {
        Json subValues = Json::array();
        for (const SetRequest::SubValue &sub : request.subValues) {
            auto value = static_cast<int32_t>(sub.value);
            subValues.push_back(Json{
                {"key", sub.key},
                {"name", SubValues::keyName(sub.key)},
                {"value", value},
                {"quantity", sub.range ? quantityJson(sub.range->quantity(value)) : Json(nullptr)},
                {"unit", sub.range ? unitJson(*sub.range) : Json(nullptr)},
            });
        }
        call["subValues"] = subValues;
    }
    return call;
}

} // namespace

std::string JsonReport::call(const HubItem &item, const CallResult &result) const
{
    return JsonStyle::document(callJson(item, result));
}

std::string JsonReport::set(const HubItem &item, const SetRequest &request, const CallResult &result) const
{
    return JsonStyle::document(setJson(item, request, result));
}

// Reports one ratio change as a whole: the cores and groups, the value, the operations committed
// and the status it ended with. The outcome must point to its ratio item even when a call failed.
std::string JsonReport::ratio(const RatioOutcome &outcome) const
{
    const HubItem &item = *outcome.ratioItem;
    ItemRange range = ItemRange::of(item);
    // Built in the order of the operations, so each entry of committedNames belongs to the one at
    // the same position in committed.
    Json names = Json::array();
    for (uint32_t operation : outcome.operations)
        names.push_back(ValueParser::operationName(operation));
    // The name is null for an item without one, unlike in the other reports, which fall back to
    // the group's name.
    return JsonStyle::document(Json{
        {"id", item.id()},
        {"name", item.name() ? Json(*item.name()) : Json(nullptr)},
        {"cores", outcome.cores},
        {"groups", outcome.groups},
        {"value", outcome.value},
        {"quantity", quantityJson(range.quantity(static_cast<int32_t>(outcome.value)))},
        {"unit", unitJson(range)},
        {"committed", outcome.operations},
        {"committedNames", names},
        {"status", outcome.status},
        {"statusName", ItemText::statusName(outcome.status)},
        {"failedCall", outcome.failedCall ? Json(*outcome.failedCall) : Json(nullptr)},
    });
}

std::string JsonReport::sensors(const std::vector<SensorReading> &readings) const
{
    return JsonStyle::document(SensorReport::records(readings, nullptr));
}

std::string JsonReport::traces(const std::vector<std::string> &traces) const
{
    return JsonStyle::document(traces);
}

std::string JsonReport::mutexHold(const std::string &name, uint32_t ms, uint32_t laterMs) const
{
    return JsonStyle::document(Json{{"mutex", name}, {"heldMs", ms}, {"laterCommandsMs", laterMs}});
}

// Takes the texts of reports already rendered, one for each output, and keeps their order.
std::string JsonReport::sequence(const std::vector<std::string> &outputs) const
{
    Json documents = Json::array();
    // Parsed back so that each report nests as a JSON value and not as a quoted string. Every
    // output must therefore be one complete JSON document; plain text or an empty string would
    // make the parse fail.
    for (const std::string &output : outputs)
        documents.push_back(Json::parse(output));
    return JsonStyle::document(documents);
}

} // namespace zlhub
