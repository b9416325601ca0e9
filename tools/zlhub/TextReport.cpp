/*
 * Builds the readable reports as strings, from small helpers that each render one value, range or
 * field. The list goes through tableText, which sizes the columns over all rows before it writes
 * any; the reports on a single item are lines made by field, with the name in a fixed column. Get
 * and set share callText, and differ only in the line that says what was asked. Numbers that have
 * a quantity or a setting show it beside them, with ItemRange and ItemText doing the conversion.
 * No state is kept between calls.
 */
#include "tools/zlhub/TextReport.h"

#include "tools/zlhub/EntryLists.h"
#include "tools/zlhub/FanHeaders.h"
#include "tools/zlhub/ItemRange.h"
#include "tools/zlhub/ItemText.h"
#include "tools/zlhub/MutexHold.h"
#include "tools/zlhub/SensorReport.h"
#include "tools/zlhub/SubValues.h"
#include "tools/zlhub/ValueParser.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

namespace zlhub {

namespace {

constexpr size_t fieldWidth = 14; // "optionLabels" and two spaces
constexpr size_t bytesPerLine = 16;
// The width the list keeps to without --wide.
constexpr size_t listWidth = 120;

std::string hexWord(uint32_t value)
{
    return fmt::format("0x{:08X}", value);
}

// The value in hex and decimal, and the quantity or the setting it stands for.
std::string valueText(uint32_t value, const HubItem &item)
{
    // With the top bit set both readings are given, as the word alone does not tell whether it is
    // signed: 0xFFFFFFCE shows as "4294967246, signed -50".
    std::string decimal = value & 0x80000000u
                              ? fmt::format("{}, signed {}", value, static_cast<int32_t>(value))
                              : fmt::format("{}", value);
    auto quantity = ItemRange::of(item).quantityText(static_cast<int32_t>(value));
    auto label = ItemText::valueLabel(item, value);
    return fmt::format("0x{:08X} ({}{}{})", value, decimal, quantity ? ", " + *quantity : "",
                       label ? ", " + *label : "");
}

// The list's short form: the decimal value with its quantity or setting ("20 (42x)", "2 (PWM)"); a
// reading, which is its quantity, as the quantity alone.
std::string shortValueText(uint32_t value, const HubItem &item)
{
    ItemRange range = ItemRange::of(item);
    auto quantity = range.quantityText(static_cast<int32_t>(value));
    // The unit can be null, as describe's test of it shows. The dereference relies on quantityText
    // giving a quantity only where there is a unit, so the order of the two conditions matters.
    if (quantity && range.unit()->reading)
        return *quantity;
    std::string decimal =
        value & 0x80000000u ? fmt::format("{}", static_cast<int32_t>(value)) : fmt::format("{}", value);
    // A quantity wins over a label here, while valueText shows both when it has both.
    if (quantity)
        return fmt::format("{} ({})", decimal, *quantity);
    auto label = ItemText::valueLabel(item, value);
    return label ? fmt::format("{} ({})", decimal, *label) : decimal;
}

// A sub-value's index with its quantity: "949 (-50 mV)".
std::string indexText(int32_t value, const ItemRange &range)
{
    auto quantity = range.quantityText(value);
    return quantity ? fmt::format("{} ({})", value, *quantity) : fmt::format("{}", value);
}

std::string nameText(const HubItem &item)
{
    return ItemText::shownName(item);
}

// The name with the fan header the item serves: "SYS Fan (Chassis Fan 1, fan 1)", brief "SYS Fan
// (Chassis Fan 1)".
std::string nameWithHeader(const HubItem &item, bool brief = false)
{
    auto note = FanHeaders::note(item.id(), brief);
    return note ? fmt::format("{} ({})", nameText(item), *note) : nameText(item);
}

// The list's short range: the quantities, else the indexes (the value column shows what a labelled
// value stands for, `describe` every label).
std::string shortRangeText(const HubItem &item)
{
    const ItemDescriptor &d = item.descriptor();
    ItemRange range = ItemRange::of(item);
    if (auto quantities = range.quantitiesText())
        return *quantities;
    if (auto indexes = range.indexes())
        return fmt::format("{} to {}", indexes->first, indexes->second);
    // Two zero limits count as no limits, and the row then shows a dash.
    if (d.lowerLimit != 0 || d.upperLimit != 0)
        return fmt::format("limits {}..{}", d.lowerLimit, d.upperLimit);
    return "-";
}

// The flags as letters: F fixed, R reading, I internal, + other bits.
std::string shortFlagsText(uint32_t value)
{
    ItemText::Flags decoded = ItemText::flags(value);
    std::string text;
    // Only the first letter of a name is kept, so two flag names with the same initial would look
    // alike. The cast is needed because toupper is undefined for a negative char.
    for (const std::string &name : decoded.names)
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    if (decoded.otherBits != 0)
        text += "+";
    return text.empty() ? "-" : text;
}

std::string shortStatusText(int32_t status)
{
    switch (status) {
    case STATUS_SUCCESS:
        return "ok";
    case STATUS_SUCCESS | STATUS_DEFAULT_BIT:
        return "default";
    case STATUS_NOT_SUPPORTED:
        return "unsupported";
    case STATUS_DATA_TOO_SMALL:
        return "too small";
    default:
        // A status without a name shows as its decimal number, so that it can still be told from
        // other nameless ones.
        return ItemText::statusName(status) == "unknown" ? fmt::format("{}", status)
                                                         : ItemText::statusName(status);
    }
}

// The columns aligned; a column marked in `cut` loses its end ("...") as far as the line needs to
// keep to `width`, never below its heading.
std::string tableText(const std::vector<std::vector<std::string>> &table, size_t width,
                      const std::vector<bool> &cut)
{
    // The first row is the heading and has to be there even when no item is listed. Its length
    // sets the number of columns, so each row and `cut` must have at least as many entries. Widths
    // are counted in bytes, so "°C" counts as three.
    size_t columns = table.front().size();
    std::vector<size_t> widths(columns, 0);
    for (const auto &row : table)
        for (size_t column = 0; column < columns; ++column)
            widths[column] = std::max(widths[column], row[column].size());
    // Two spaces go between neighbouring columns and none after the last: six columns start at 10.
    size_t total = 2 * (columns - 1);
    for (size_t w : widths)
        total += w;
    // The widest of the columns that may lose their end loses a character, until the line fits.
    while (total > width) {
        size_t widest = columns;
        for (size_t column = 0; column < columns; ++column) {
            // A column that may be cut stops at its heading's length or at 8, whichever is more.
            // The 8 leaves room for some text before the three dots.
            size_t least = std::max<size_t>(table.front()[column].size(), 8);
            // The strict comparison picks the leftmost of equal columns. With two such columns of
            // 40 and 30 and 12 characters to lose, the first drops to 30, then they take turns and
            // both end at 29.
            if (cut[column] && widths[column] > least &&
                (widest == columns || widths[column] > widths[widest]))
                widest = column;
        }
        // No column can give any more, so the lines stay longer than `width`. Without this exit
        // the loop would not end.
        if (widest == columns)
            break;
        --widths[widest];
        --total;
    }
    std::string text;
    for (const auto &row : table) {
        std::string line;
        for (size_t column = 0; column < columns; ++column) {
            std::string cell = row[column];
            // Only a column marked in `cut` can get here, as the others keep the width of their
            // longest cell. The width is then at least 8, so taking off 3 for the dots cannot wrap
            // below zero.
            if (cell.size() > widths[column]) {
                // Never inside a character of several bytes ("°C").
                size_t keep = widths[column] - 3;
                // In UTF-8 a byte of the form 10xxxxxx continues a character. If the cut falls on
                // the second byte of "°", `keep` moves back to its first byte, and the substring
                // then leaves out both.
                while (keep > 0 && (static_cast<unsigned char>(cell[keep]) & 0xC0) == 0x80)
                    --keep;
                cell = cell.substr(0, keep) + "...";
            }
            // The last cell is not padded, as nothing follows it.
            line += column + 1 < columns ? fmt::format("{:<{}}  ", cell, widths[column]) : cell;
        }
        // An empty last cell would otherwise leave the padding of the columns before it at the end
        // of the line.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

// The labels offered (null entries are values not offered), or the numeric range.
std::string rangeText(const HubItem &item)
{
    const ItemDescriptor &d = item.descriptor();
    // A label list takes precedence over the numbers. The labels are joined without their indexes,
    // so the position of a skipped entry does not show here; describe prints each index.
    if (item.labels()) {
        std::string labels;
        for (const auto &label : *item.labels())
            if (label)
                labels += (labels.empty() ? "labels " : ", ") + *label;
        return labels.empty() ? "labels (none offered)" : labels;
    }
    // Either number being non-zero is enough to show base, step and count; the limits are looked
    // at only when both are zero.
    if (d.count != 0 || d.step != 0) {
        std::string text = fmt::format("base {} step {} count {}", hexWord(d.base), d.step, d.count);
        if (auto quantities = ItemRange::of(item).quantitiesText())
            text += fmt::format(" ({})", *quantities);
        return text;
    }
    if (d.lowerLimit != 0 || d.upperLimit != 0)
        return fmt::format("limits {}..{}", d.lowerLimit, d.upperLimit);
    return "-";
}

// One line of a report. An empty name makes a continuation line, aligned under the text above it.
// The width pads but does not cut, so a name of 14 characters or more would run straight into its
// text.
std::string field(std::string_view name, std::string_view text)
{
    return fmt::format("{:<{}}{}\n", name, fieldWidth, text);
}

std::string bytesText(const std::vector<uint8_t> &data)
{
    if (data.empty())
        return field("data", "(none)");
    std::string text;
    // Twenty bytes give one line of 16 and one of 4; only the first carries the name.
    for (size_t start = 0; start < data.size(); start += bytesPerLine) {
        std::string line;
        for (size_t i = start; i < std::min(data.size(), start + bytesPerLine); ++i)
            line += fmt::format("{}{:02X}", i == start ? "" : " ", data[i]);
        text += field(start == 0 ? "data" : "", line);
    }
    return text;
}

// What a fan source list says: the fan and its sources, or the temperatures fed in, fan by fan.
std::string entriesMeaningText(const CallResult &result)
{
    // The entries are decoded from the area, whereas the hex lines that callText prints come from
    // `data`.
    EntryLists::Meaning meant =
        EntryLists::meaning(result.id, EntryLists::decode(result.area), result.value, result.fromSet);
    std::string text;
    if (meant.fan)
        text += field("fan", fmt::format("{} ({})", *meant.fan, EntryLists::fanName(*meant.fan)));
    if (meant.fan) {
        std::string sources;
        for (uint32_t source : meant.sources)
            sources += fmt::format("{}{} ({})", sources.empty() ? "" : ", ", hexWord(source),
                                   EntryLists::sourceName(source));
        // The line is written even for a fan without sources, so that an empty list can be told
        // from an answer that names no fan.
        text += field("sources", sources.empty() ? "(none)" : sources);
    }
    for (size_t i = 0; i < meant.feeds.size(); ++i)
        text += field(i == 0 ? "fed in" : "",
                      fmt::format("fan {} ({}): {} °C", meant.feeds[i].first,
                                  EntryLists::fanName(meant.feeds[i].first), meant.feeds[i].second));
    return text;
}

// A structured item's block: each sub-value with its range, then the words
// as they lie in the area, one record a line.
std::string subValuesText(const HubItem &item, const std::vector<SubValue> &records)
{
    std::string text;
    for (size_t i = 0; i < records.size(); ++i) {
        const SubValue &r = records[i];
        // The range is made from the record as well as the item, since each sub-value has its own
        // base, step and count. The value and the default are both converted with it.
        ItemRange range = ItemRange::of(item, r);
        auto indexes = range.text();
        text += field(i == 0 ? "sub-values" : "",
                      fmt::format("{:<7} {:<16} default {}, {}, base {} ({}), step {}, count {}, flags {}",
                                  SubValues::keyName(r.key), indexText(static_cast<int32_t>(r.value), range),
                                  indexText(r.defaultValue, range), indexes ? *indexes : "no range",
                                  hexWord(r.base), SubValues::signedBase(r.base), r.step, r.count,
                                  hexWord(r.flags)));
    }
    for (size_t i = 0; i < records.size(); ++i) {
        const SubValue &r = records[i];
        text += field(i == 0 ? "words" : "",
                      fmt::format("{} {} {} {} {} {} {}", hexWord(r.key), hexWord(r.value), hexWord(r.flags),
                                  hexWord(static_cast<uint32_t>(r.defaultValue)), hexWord(r.base),
                                  hexWord(static_cast<uint32_t>(r.step)),
                                  hexWord(static_cast<uint32_t>(r.count))));
    }
    // The decoded records do not include the terminator, so it is added here. It was in the block,
    // as decode returns records only after meeting it.
    text += field("", hexWord(SubValues::endKey));
    return text;
}

// What a set asked, decoded: "index 10 (42x), operation 2 (now)", or for a structured item its
// sub-values, "offset 949 (-50 mV), mode 0, operation 3 (both)".
std::string setRequestText(const HubItem &item, const SetRequest &request)
{
    std::string text;
    // Puts a comma before each part but the first, so a request with neither value nor sub-values
    // begins directly with its operation.
    auto add = [&text](const std::string &part) { text += (text.empty() ? "" : ", ") + part; };
    if (request.value)
        add(fmt::format("{}index {}", request.raw ? "raw " : "",
                        indexText(static_cast<int32_t>(*request.value), ItemRange::of(item))));
    for (const SetRequest::SubValue &sub : request.subValues) {
        auto value = static_cast<int32_t>(sub.value);
        // Without a range there is nothing to convert the index with, so it shows as it is:
        // "offset 949 (raw)".
        add(fmt::format("{} {}", SubValues::keyName(sub.key),
                        sub.range ? indexText(value, *sub.range) : fmt::format("{} (raw)", value)));
    }
    add("operation " + ValueParser::operationText(request.operation));
    return text;
}

} // namespace

std::string TextReport::list(const std::vector<ListRow> &rows, bool wide) const
{
    std::vector<std::vector<std::string>> table;
    if (wide) {
        table.push_back({"ID", "GROUP", "NAME", "KIND", "FLAGS", "RANGE / LABELS", "VALUE", "STATUS"});
        for (const ListRow &row : rows)
            table.push_back({hexWord(row.item->id()), ItemText::groupName(row.item->id()).value_or("-"),
                             nameWithHeader(*row.item), ItemText::kind(row.item->id()),
                             ItemText::flagsText(row.item->descriptor().flags), rangeText(*row.item),
                             valueText(row.reading.value, *row.item), ItemText::status(row.reading.status)});
        // With no limit on the width the shrinking loop is not entered, and every cell is printed
        // whole.
        return tableText(table, SIZE_MAX, std::vector<bool>(table.front().size(), false));
    }
    // The group shows as the name of its header item, the kind through the range's unit; a range of
    // quantities stands for the base and step.
    table.push_back({"ID", "NAME", "FL", "RANGE", "VALUE", "STATUS"});
    for (const ListRow &row : rows)
        table.push_back({hexWord(row.item->id()), nameWithHeader(*row.item, true),
                         shortFlagsText(row.item->descriptor().flags), shortRangeText(*row.item),
                         shortValueText(row.reading.value, *row.item), shortStatusText(row.reading.status)});
    // Only RANGE and VALUE may lose their end, so long names can still push a line past the limit.
    // The flags go by position and must be changed along with the headings.
    return tableText(table, listWidth, {false, false, false, true, true, false});
}

std::string TextReport::describe(const HubItem &item) const
{
    const ItemDescriptor &d = item.descriptor();
    std::string text = field("id", fmt::format("{} (kind {})", hexWord(d.id), ItemText::kind(d.id)));
    text += field("group", ItemText::group(d.id));
    // A null name is reported as such, together with the name the other reports show in its place.
    text += field("name", item.name() ? fmt::format("\"{}\"", *item.name())
                                      : fmt::format("(null; shown as \"{}\")", ItemText::shownName(item)));
    if (const FanHeader *header = FanHeaders::ofItem(d.id))
        text += field("fan header", fmt::format("{} (fan index {}, BIOS fan record {})", header->header,
                                                header->index, header->record));
    text += field("flags", fmt::format("{} ({})", hexWord(d.flags), ItemText::flagsText(d.flags)));
    text += field("defaultValue", fmt::format("{} ({})", d.defaultValue, hexWord(d.defaultValue)));
    text += field("base", fmt::format("{} ({})", hexWord(d.base), d.base));
    text += field("step", fmt::format("{}", d.step));
    text += field("count", fmt::format("{}", d.count));
    // A null list and an empty one are told apart, as they mean different things in the
    // descriptor's data.
    if (!item.labels() || item.labels()->empty()) {
        text += field("optionLabels", item.labels() ? "(no entries)" : "(null)");
    } else {
        // Entries that are not offered are listed too, so the printed indexes have no gaps.
        for (size_t index = 0; index < item.labels()->size(); ++index) {
            const auto &label = (*item.labels())[index];
            text +=
                field(index == 0 ? "optionLabels" : "",
                      fmt::format("{}: {}", index, label ? fmt::format("\"{}\"", *label) : "(not offered)"));
        }
    }
    // Settings are looked up only when the label list is null; an empty list does not bring them
    // in.
    if (!item.labels()) {
        std::vector<std::pair<uint32_t, std::string>> settings = ItemText::valueLabels(item);
        for (size_t i = 0; i < settings.size(); ++i)
            text +=
                field(i == 0 ? "settings" : "", fmt::format("{}: {}", settings[i].first, settings[i].second));
    }
    text += field("lowerLimit", fmt::format("{}", d.lowerLimit));
    text += field("upperLimit", fmt::format("{}", d.upperLimit));
    ItemRange range = ItemRange::of(item);
    // An item without a unit gets no such line. The text says whether the value is itself the
    // reading or an index into the range.
    if (range.unit() != nullptr) {
        auto quantities = range.text();
        text += field("unit", fmt::format("{} ({}{})", Units::reportedUnit(range.unit()->dimension),
                                          range.unit()->reading ? "the value is the reading" : "an index",
                                          quantities ? ": " + *quantities : ""));
    }
    return text;
}

namespace {

// What a get or set left in the host's record, with what a set asked after the status.
std::string callText(const HubItem &item, const CallResult &result, const std::optional<std::string> &asked)
{
    std::string text = field("id", hexWord(result.id));
    text += field("status", ItemText::status(result.status));
    // The set line appears only for a set; a get passes null here.
    if (asked)
        text += field("set", *asked);
    text += field("value", valueText(result.value, item));
    if (result.hadDataArea) {
        text += field("dataSize", fmt::format("{}", result.dataSize));
        // A fan source item is kept out even if it has the structured kind, since its area is a
        // list of single words and not records of seven. A block that does not decode gives null
        // and falls back to plain hex below.
        auto records = ItemKind(result.id) == SubValues::dataKind && !EntryLists::isEntryItem(result.id)
                           ? SubValues::decode(result.data)
                           : std::nullopt;
        if (EntryLists::isEntryItem(result.id)) {
            text += bytesText(result.data);
            std::string entries;
            for (uint32_t entry : EntryLists::decode(result.area))
                entries += (entries.empty() ? "" : " ") + hexWord(entry);
            text += field("entries", entries.empty() ? "(none)" : entries);
            text += entriesMeaningText(result);
        } else {
            text += records ? subValuesText(item, *records) : bytesText(result.data);
        }
    }
    return text;
}

} // namespace

std::string TextReport::call(const HubItem &item, const CallResult &result) const
{
    return callText(item, result, std::nullopt);
}

std::string TextReport::set(const HubItem &item, const SetRequest &request, const CallResult &result) const
{
    return callText(item, result, setRequestText(item, request));
}

std::string TextReport::ratio(const RatioOutcome &outcome) const
{
    // The item pointer is dereferenced without a test, so the outcome must carry a valid one.
    const HubItem &item = *outcome.ratioItem;
    std::string groups;
    for (uint32_t group : outcome.groups)
        groups += (groups.empty() ? "" : " ") + std::to_string(group);
    std::string operations;
    // Several passes read in the order they were made, joined by ", then "; no pass at all reads
    // "nothing".
    for (uint32_t operation : outcome.operations)
        operations += (operations.empty() ? "" : ", then ") + ValueParser::operationText(operation);
    std::string text = field("id", hexWord(item.id()));
    text += field("name", nameText(item));
    text += field("cores", outcome.cores);
    text += field("groups", groups);
    text += field("ratio", "index " + indexText(static_cast<int32_t>(outcome.value), ItemRange::of(item)));
    text += field("committed", operations.empty() ? "nothing" : "with operation " + operations);
    text += field("status", ItemText::status(outcome.status) +
                                (outcome.failedCall ? fmt::format(" ({})", *outcome.failedCall) : ""));
    return text;
}

// One line a reading, as lm-sensors' `sensors` prints them (SensorReport.h).
std::string TextReport::sensors(const std::vector<SensorReading> &readings) const
{
    return SensorReport::text(readings, nullptr);
}

std::string TextReport::traces(const std::vector<std::string> &traces) const
{
    std::string text;
    // Nothing is put between the traces, so each has to bring its own line end.
    for (const std::string &trace : traces)
        text += trace;
    return text;
}

std::string TextReport::mutexHold(const std::string &name, uint32_t ms, uint32_t laterMs) const
{
    // Both lines are returned together, the one for holding first and the one for the release
    // after it.
    return MutexHold::holdingLine(name, ms) + MutexHold::releasedLine(name, laterMs);
}

std::string TextReport::sequence(const std::vector<std::string> &outputs) const
{
    std::string text;
    // The added line end makes a blank line between outputs that already end with one. It is left
    // out while the text is still empty, so empty outputs at the start leave no gap.
    for (const std::string &output : outputs)
        text += (text.empty() ? "" : "\n") + output;
    return text;
}

} // namespace zlhub
