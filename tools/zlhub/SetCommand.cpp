/*
 * Writes one item in stages that hand their results on through members: define binds the options,
 * check judges what can be told from the typed text alone, plan finds the item and resolves the
 * texts against its ranges, and run makes the one set call. They must run in that order, as plan
 * relies on the entries, sub-values and operation that check parsed. The data area comes from one
 * of three sources: the data area options, --sub or --entries. With --sub plan may already call
 * the item's get, but the item is not written before run.
 */
#include "tools/zlhub/SetCommand.h"

#include "tools/common/ToolError.h"
#include "tools/zlhub/EntryLists.h"
#include "tools/zlhub/ItemCalls.h"
#include "tools/zlhub/ItemRange.h"
#include "tools/zlhub/ItemText.h"
#include "tools/zlhub/RatioStaging.h"
#include "tools/zlhub/SubValues.h"
#include "tools/zlhub/Units.h"
#include "tools/zlhub/ValueParser.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace zlhub {

namespace {

// A value as typed: a plain number (the index) or a quantity with its unit suffix.
bool isValueText(std::string_view text)
{
    // Judges the form only; whether a unit suits the item is settled in plan, once the item is
    // known.
    return ValueParser::parseValue(text) || Units::parse(text);
}

constexpr const char *valueExpected = "expected a decimal number (may be negative) or 0x-prefixed hex that "
                                      "fits 32 bits, or a quantity such as -50mV, 1.25V, 42x, 100MHz, 45C, "
                                      "3600rpm or 125W";

// Sub-values are meaningful to a structured item only. Any other item would
// take the pairs as a data area it ignores and the value that --sub lets the
// command line leave out (0) as its new setting.
void requireStructured(const HubItem &item)
{
    // plan asks this before subValueArea, so an item of another kind is not even read.
    uint32_t kind = ItemKind(item.id());
    if (kind == SubValues::dataKind)
        return;
    throw ToolError(
        fmt::format("--sub is for structured items (kind 0x{:02X}) only, but item {} is of kind {}",
                    SubValues::dataKind, itemSubject(item), ItemText::kind(item.id())));
}

} // namespace

CLI::App &SetCommand::define(CLI::App &app)
{
    CLI::App &command = *app.add_subcommand(name(), "write an item");
    ItemCalls::addItemArgument(command, itemText_);
    // Not marked as required, since --sub or --entries may stand in for it; check sees to it that
    // one of them is there.
    command.add_option("VALUE", valueText_,
                       "a quantity in the item's unit: mV, V, kHz, MHz, GHz, C, rpm, W or x (a ratio), e.g. "
                       "42x, 1.25V, -50mV; for an item without a unit the index (decimal, may be negative, "
                       "or 0x hex), and for one with a unit the index with --index");
    auto index = command.add_flag("--index", index_,
                                  "take a plain VALUE (and --sub values) as the index, checked against the "
                                  "item's range, also for an item with a unit");
    // The parser refuses --raw together with --index, so plain() never has to choose between them.
    command
        .add_flag(
            "--raw", raw_,
            "take a plain VALUE (and --sub values) as the raw index, unchecked against the item's range")
        ->excludes(index);
    command.add_option("--operation", operationText_, ValueParser::operationsExpected)->capture_default_str();
    // Has to come before --sub and --entries, which exclude its hex and size options.
    dataArea_.define(command);
    auto sub = command.add_option("--sub", subTexts_,
                                  "KEY=VALUE for a structured item's data area (key offset, target, mode "
                                  "or a number; VALUE a quantity such as -50mV for a sub-value with a unit, "
                                  "or with --index the index, else the index); repeatable, ended for the "
                                  "item by the terminator");
    // Both would fill the same data area, and plan would keep only the last one it computes.
    sub->excludes(dataArea_.hexOption())->excludes(dataArea_.sizeOption());
    auto entries = command.add_option("--entries", entriesText_,
                                      "a fan source item's list of 32-bit entries, joined by commas "
                                      "(e.g. 2,0x06030012,0x0406002C); the terminator is added");
    entries->excludes(dataArea_.hexOption())->excludes(dataArea_.sizeOption())->excludes(sub);
    return command;
}

std::string SetCommand::check()
{
    if (!entriesText_.empty()) {
        // `entries_` is null without --entries, and plan goes by that.
        entries_ = EntryLists::parse(entriesText_);
        if (!entries_)
            return fmt::format("malformed entries \"{}\": expected 32-bit numbers (decimal, may be negative, "
                               "or 0x hex) joined by commas",
                               entriesText_);
        // The item would read the list only up to it and take the entries after it for unused room.
        if (std::find(entries_->begin(), entries_->end(), EntryLists::endEntry) != entries_->end())
            return fmt::format("entries \"{}\": 0xFFFFFFFF (-1) ends a list, and zlhub ends the list with it "
                               "itself: expected the entries without it",
                               entriesText_);
    }
    if (valueText_.empty() && subTexts_.empty() && entriesText_.empty())
        return "set needs a VALUE (or --sub KEY=VALUE for a structured item, --entries LIST for a fan "
               "source item)";
    if (!valueText_.empty() && !isValueText(valueText_))
        return fmt::format("malformed value \"{}\": {}", valueText_, valueExpected);
    auto operation = ValueParser::parseOperation(operationText_);
    if (!operation)
        return fmt::format("malformed operation \"{}\": expected {}", operationText_,
                           ValueParser::operationsExpected);
    operation_ = *operation;
    // The data area's own check can be left out here: its options exclude --sub, so there is
    // nothing in it to judge.
    if (!subTexts_.empty())
        return checkSubValues();
    return dataArea_.check();
}

std::string SetCommand::checkSubValues()
{
    for (const std::string &text : subTexts_) {
        // The first = splits the pair: offset=-50mV gives the key text offset and the value -50mV.
        // Without one the key stays null and takes the same way out as an unknown key, so `equals`
        // is a true position from there on.
        size_t equals = text.find('=');
        std::optional<uint32_t> key;
        if (equals != std::string::npos)
            key = SubValues::parseKey(std::string_view(text).substr(0, equals));
        if (!key)
            return fmt::format("malformed sub-value \"{}\": expected KEY=VALUE with KEY offset, target, mode "
                               "or a number",
                               text);
        std::string value = text.substr(equals + 1);
        if (!isValueText(value))
            return fmt::format("malformed sub-value \"{}\": {}", text, valueExpected);
        // The item would apply both, one after the other, and keep the last: a key given twice is a
        // mistake in one of the two.
        for (const SubValueText &given : subValues_) {
            // Compares the parsed keys and not the typed text, so two spellings of one key are
            // caught as well.
            if (given.key == *key)
                return fmt::format("sub-value \"{}\": its key was given already (--sub {}={}): expected each "
                                   "key once",
                                   text, SubValues::keyName(*key), given.value);
        }
        // Kept as text, because the range and unit it is resolved with come from the item, in
        // plan. The list only grows, so check is for one call: a second would find each key given
        // already.
        subValues_.push_back({*key, value});
    }
    return {};
}

ValueText::Plain SetCommand::plain() const
{
    // Unsaid means that neither flag was given, and leaves a plain number's meaning to
    // ValueText::resolve.
    return raw_ ? ValueText::Plain::Raw : index_ ? ValueText::Plain::Index : ValueText::Plain::Unsaid;
}

// The (key, value) pairs of --sub as the item takes them. Unless --raw passes plain numbers as
// they are, the item's own block gives each sub-value's range and unit: the item is read first.
// The pairs, with their ranges, are what the set's report shows.
std::vector<uint8_t> SetCommand::subValueArea()
{
    const HubItem &item = *item_;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    // Filled at the first sub-value that needs a range, so one get serves them all and --raw makes
    // none.
    std::optional<std::vector<SubValue>> records;
    for (const SubValueText &sub : subValues_) {
        if (raw_) {
            pairs.emplace_back(sub.key, ItemRange::rawValue(sub.value));
            request_.subValues.push_back({sub.key, pairs.back().second, std::nullopt});
            continue;
        }
        if (!records) {
            CallResult read = item.get(ItemCalls::areaFor(item, std::nullopt));
            if (!ItemCalls::succeeded(read.status))
                throw ItemRefused{fmt::format("item {} answered {} to the get that gives its sub-values' "
                                              "ranges; nothing was set",
                                              itemSubject(item), ItemText::status(read.status))};
            records = SubValues::decode(read.data);
            if (!records)
                throw ToolError(
                    fmt::format("item {} answered its get with no block of sub-values, so the "
                                "ranges of --sub are unknown (--raw passes plain numbers as they are)",
                                itemSubject(item)));
        }
        // Points into `records`, which is not changed after the decode. The keys are gathered
        // along the way for the message below.
        const SubValue *record = nullptr;
        std::string keys;
        for (const SubValue &candidate : *records) {
            if (candidate.key == sub.key)
                record = &candidate;
            keys += (keys.empty() ? "" : ", ") + SubValues::keyName(candidate.key);
        }
        if (record == nullptr)
            throw ToolError(fmt::format("item {} has no sub-value {}: its keys are {}", itemSubject(item),
                                        SubValues::keyName(sub.key), keys));
        ItemRange range = ItemRange::of(item, *record);
        std::string subject =
            fmt::format("sub-value {} of {}", SubValues::keyName(sub.key), itemSubject(item));
        // The resolved number is stored once and read back for the report, so the report shows
        // what is sent.
        pairs.emplace_back(sub.key, ValueText::resolve(range, sub.value, plain(), subject));
        request_.subValues.push_back({sub.key, pairs.back().second, range});
    }
    return SubValues::encodePairs(pairs);
}

void SetCommand::plan(const PluginCatalogue &catalogue)
{
    // A pointer into the catalogue, which must stay alive and unchanged until run has used it.
    item_ = &catalogue.find(itemText_);
    // Stands unless --sub or --entries replaces it below.
    area_ = dataArea_.area();
    if (!subValues_.empty()) {
        requireStructured(*item_);
        area_ = subValueArea();
    }
    if (entries_) {
        // Any other item would take the list as a data area it ignores and 0 as its new value.
        if (!EntryLists::isEntryItem(item_->id()))
            throw ToolError(fmt::format("--entries is for the fan source items (SIO Fan Source, VEXFAN Multi "
                                        "Source Switch) only, not item {}",
                                        itemSubject(*item_)));
        area_ = EntryLists::encode(*entries_);
    }
    // Without a VALUE `value_` keeps its initial value and is still passed to set, while
    // request_.value is left untouched.
    if (!valueText_.empty()) {
        value_ = ValueText::resolve(ItemRange::of(*item_), valueText_, plain(), itemSubject(*item_));
        request_.value = value_;
    }
    request_.raw = raw_;
    request_.operation = operation_;
}

StepOutput SetCommand::run(const RunContext &context)
{
    CallResult result = item_->set(value_, operation_, area_);
    // Only a set that succeeded may change the staging record. The two tests are separate: one is
    // for an item that selects cores, the other for one that sets their ratio.
    if (ItemCalls::succeeded(result.status)) {
        if (auto cores = RatioStaging::selectOf(item_->id()))
            RatioStaging::ofRun().selected(*cores, value_);
        if (auto cores = RatioStaging::ratioOf(item_->id()))
            RatioStaging::ofRun().ratioSet(*cores, operation_);
    }
    return {context.report.set(*item_, request_, result), ItemCalls::refusal(*item_, result.status, "set")};
}

// A ratio staged and not committed is lost with the plug-in's state when the run ends.
void SetCommand::runEnded()
{
    // Reads the record that run filled, so it belongs after the run's last set. The warnings go to
    // stderr, apart from the report.
    for (const std::string &warning : RatioStaging::ofRun().takeWarnings())
        std::fprintf(stderr, "zlhub: %s\n", warning.c_str());
}

} // namespace zlhub
