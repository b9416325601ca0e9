#include "tools/common/RecordingCompare.h"

#include "tools/common/HexBytes.h"
#include "tools/common/SnapshotReferences.h"
#include "tools/common/ToolError.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace RecordingCompare {

namespace {

// The versions this reader reads: 2 added snapshot references.
constexpr int kOldestVersion = 1;
constexpr int kFormatVersion = 2;
// How many records before a divergence its report shows.
constexpr std::size_t kContext = 4;

std::string dump(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// How many lines of a snapshot's or buffer's bytes a shown record keeps.
constexpr std::size_t kShownByteLines = 2;

// The record as a report shows it: bytes cut to their first lines, with the count of the others.
Json shortened(const Json &value)
{
    if (value.is_array() && value.size() > kShownByteLines &&
        std::all_of(value.begin(), value.end(), [](const Json &line) { return line.is_string(); })) {
        Json kept(value.begin(), value.begin() + kShownByteLines);
        kept.push_back(fmt::format("... {} more lines", value.size() - kShownByteLines));
        return kept;
    }
    if (!value.is_structured())
        return value;
    Json copy = value;
    for (auto it = copy.begin(); it != copy.end(); ++it)
        *it = shortened(*it);
    return copy;
}

std::string shown(const Json &record)
{
    return dump(shortened(record));
}

// The bytes of a snapshot's or buffer's "data" lines; empty for anything else.
std::vector<uint8_t> bytesOf(const Json &lines)
{
    std::vector<uint8_t> bytes;
    if (!lines.is_array())
        return bytes;
    for (const Json &line : lines) {
        if (!line.is_string())
            return {};
        std::optional<std::vector<uint8_t>> part = Hex::parseHexBytes(line.get<std::string>());
        if (!part)
            return {};
        bytes.insert(bytes.end(), part->begin(), part->end());
    }
    return bytes;
}

bool isSnapshot(const Json &value)
{
    return value.is_object() && value.contains("crc32") && value.contains("data");
}

// Two snapshots of one range: the same CRC of the whole range, and the same bytes as far as both
// kept them (the recordings' caps may differ).
bool sameSnapshot(const Json &a, const Json &b)
{
    if (a.value("offset", Json()) != b.value("offset", Json()) || a["crc32"] != b["crc32"])
        return false;
    const std::vector<uint8_t> x = bytesOf(a["data"]);
    const std::vector<uint8_t> y = bytesOf(b["data"]);
    const std::size_t both = std::min(x.size(), y.size());
    return std::equal(x.begin(), x.begin() + std::ptrdiff_t(both), y.begin());
}

bool sameValue(const Json &a, const Json &b)
{
    if (a == b)
        return true;
    if (isSnapshot(a) && isSnapshot(b))
        return sameSnapshot(a, b);
    return a == b;
}

// The keys of both records but "t", the recorded one's order first.
std::vector<std::string> keysOf(const Json &a, const Json &b)
{
    std::vector<std::string> keys;
    for (const Json *record : {&a, &b}) {
        if (!record->is_object())
            continue;
        for (auto it = record->begin(); it != record->end(); ++it)
            if (it.key() != "t" && std::find(keys.begin(), keys.end(), it.key()) == keys.end())
                keys.push_back(it.key());
    }
    return keys;
}

std::string number(const Json &value)
{
    if (value.is_number_unsigned() && value.get<uint64_t>() > 9)
        return fmt::format("{} (0x{:X})", value.get<uint64_t>(), value.get<uint64_t>());
    return dump(value);
}

// What differs in one key: both values, or for a snapshot where its bytes part.
std::string difference(const std::string &key, const Json &a, const Json &b)
{
    if (isSnapshot(a) && isSnapshot(b)) {
        const std::vector<uint8_t> x = bytesOf(a["data"]);
        const std::vector<uint8_t> y = bytesOf(b["data"]);
        const std::size_t both = std::min(x.size(), y.size());
        for (std::size_t i = 0; i < both; ++i) {
            if (x[i] != y[i])
                return fmt::format("{} at offset 0x{:X}: recorded {:02X}, replayed {:02X}", key, i, x[i],
                                   y[i]);
        }
        return fmt::format("{} beyond the bytes both kept: CRC-32 recorded {}, replayed {}", key,
                           number(a["crc32"]), number(b["crc32"]));
    }
    const auto shown = [](const Json &value) {
        return value.is_null() ? std::string("none") : number(value);
    };
    return fmt::format("{}: recorded {}, replayed {}", key, shown(a), shown(b));
}

// "GetPortVal port 0x2E", "get of item 12 (start)", ...
std::string callName(const Json &record)
{
    if (record.contains("call")) {
        std::string name =
            record["call"].is_string() ? record["call"].get<std::string>() : dump(record["call"]);
        for (const char *key : {"port", "msr", "phys", "mapping", "block", "leaf"}) {
            if (record.contains(key) && record[key].is_number_unsigned())
                return fmt::format("{} {} 0x{:X}", name, key, record[key].get<uint64_t>());
        }
        return name;
    }
    if (record.contains("host")) {
        std::string name =
            fmt::format("{} of item {}", record["host"].is_string() ? record["host"].get<std::string>() : "?",
                        record.contains("item") ? dump(record["item"]) : "?");
        if (record.contains("phase") && record["phase"].is_string())
            name += " (" + record["phase"].get<std::string>() + ")";
        return name;
    }
    return dump(record);
}

// The item ids the recording's describes gave, by registration number.
std::map<uint64_t, uint64_t> itemIds(const std::vector<Line> &records)
{
    std::map<uint64_t, uint64_t> ids;
    for (const Line &line : records) {
        const Json &r = line.record;
        if (r.value("host", Json()) == "describe" && r.contains("item") && r["item"].is_number_unsigned() &&
            r.contains("descriptor") && r["descriptor"].is_object() && r["descriptor"].contains("id") &&
            r["descriptor"]["id"].is_number_unsigned())
            ids[r["item"].get<uint64_t>()] = r["descriptor"]["id"].get<uint64_t>();
    }
    return ids;
}

// The host call the record at `index` belongs to: "in get of item 12 (id 0x03060013)".
std::string hostContext(const std::vector<Line> &records, std::size_t index)
{
    const std::map<uint64_t, uint64_t> ids = itemIds(records);
    auto item = [&](const Json &r) {
        std::string text = fmt::format("item {}", r.contains("item") ? dump(r["item"]) : "?");
        if (r.contains("item") && r["item"].is_number_unsigned()) {
            auto id = ids.find(r["item"].get<uint64_t>());
            if (id != ids.end())
                text += fmt::format(" (id 0x{:08X})", id->second);
        }
        return text;
    };
    for (std::size_t i = std::min(index + 1, records.size()); i-- > 0;) {
        const Json &r = records[i].record;
        if (!r.contains("host"))
            continue;
        const std::string host = r["host"].is_string() ? r["host"].get<std::string>() : "?";
        const std::string phase = r.value("phase", std::string());
        if (i == index)
            return fmt::format("at {} of {}{}", host, item(r), phase.empty() ? "" : " (its " + phase + ")");
        if (phase == "start")
            return fmt::format("in {} of {}", host, item(r));
        return fmt::format("after {} of {}, before the next host call", host, item(r));
    }
    return ids.empty() && std::none_of(records.begin(), records.end(),
                                       [](const Line &line) { return line.record.contains("host"); })
               ? "among the driver calls"
               : "before the first host call (as the plug-in loaded)";
}

} // namespace

Recording parse(const std::string &text, const std::string &name)
{
    Recording recording;
    std::size_t lineNumber = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (line.empty())
            continue;
        Json record = Json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.is_object())
            throw ToolError(fmt::format("{}: line {} is not a JSON object", name, lineNumber));
        if (lineNumber == 1) {
            if (record.value("format", Json()) != "zl-recording")
                throw ToolError(fmt::format("{}: not a recording (its first line has no \"format\": "
                                            "\"zl-recording\")",
                                            name));
            const Json version = record.value("version", Json());
            if (!version.is_number_integer() || version.get<int64_t>() < kOldestVersion ||
                version.get<int64_t>() > kFormatVersion)
                throw ToolError(fmt::format("{}: a recording of version {}, which this zlhub does not read "
                                            "(it reads versions {} to {})",
                                            name, dump(version), kOldestVersion, kFormatVersion));
            recording.header = std::move(record);
            continue;
        }
        if (!record.contains("call") && !record.contains("host") && !record.contains("note"))
            throw ToolError(fmt::format("{}: line {} is neither a driver call, a host call nor a note", name,
                                        lineNumber));
        if (record.value("note", Json()) == "gap")
            recording.gap = Line{record, lineNumber};
        recording.records.push_back(Line{std::move(record), lineNumber});
    }
    if (lineNumber == 0)
        throw ToolError(name + ": empty, not a recording");
    ::Recording::resolveSnapshotReferences(recording.records, &Line::record, name);
    return recording;
}

bool same(const Json &recorded, const Json &replayed)
{
    // Most records differ in their call, or are equal whole.
    if (recorded.value("call", Json()) != replayed.value("call", Json()) ||
        recorded.value("host", Json()) != replayed.value("host", Json()))
        return false;
    for (const std::string &key : keysOf(recorded, replayed)) {
        const Json a = recorded.contains(key) ? recorded[key] : Json();
        const Json b = replayed.contains(key) ? replayed[key] : Json();
        if (!sameValue(a, b))
            return false;
    }
    return true;
}

std::optional<uint32_t> mapCapOf(const Recording &recording)
{
    const Json cap = recording.header.value("mapCap", Json());
    if (!cap.is_number_unsigned() || cap.get<uint64_t>() > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(cap.get<uint64_t>());
}

bool hasCpuid(const std::vector<Line> &records)
{
    for (const Line &line : records)
        if (line.record.value("call", Json()) == "ZlioCpuid")
            return true;
    return false;
}

std::vector<Line> normalise(const std::vector<Line> &records, bool cpuid)
{
    std::vector<Line> kept;
    for (const Line &line : records) {
        if (line.record.contains("note") || (!cpuid && line.record.value("call", Json()) == "ZlioCpuid"))
            continue;
        Line copy = line;
        copy.record.erase("t");
        if (!kept.empty() && same(kept.back().record, copy.record))
            continue;
        kept.push_back(std::move(copy));
    }
    return kept;
}

std::optional<Divergence> compare(const std::vector<Line> &recorded, const std::vector<Line> &replayed,
                                  const std::string &name)
{
    const std::size_t common = std::min(recorded.size(), replayed.size());
    std::size_t index = 0;
    while (index < common && same(recorded[index].record, replayed[index].record))
        ++index;
    if (index == recorded.size() && index == replayed.size())
        return std::nullopt;

    std::string text;
    if (index < recorded.size()) {
        const Line &r = recorded[index];
        text = fmt::format("the replay differs from {} at line {}, {}:\n", name, r.line,
                           hostContext(recorded, index));
        if (index < replayed.size()) {
            const Json &a = r.record;
            const Json &b = replayed[index].record;
            text += fmt::format("  {}", callName(a));
            if (callName(b) != callName(a))
                text += fmt::format(": the replay made {} instead", callName(b));
            for (const std::string &key : keysOf(a, b)) {
                const Json x = a.contains(key) ? a[key] : Json();
                const Json y = b.contains(key) ? b[key] : Json();
                if (!sameValue(x, y) && callName(b) == callName(a))
                    text += "\n    " + difference(key, x, y);
            }
            text += fmt::format("\n  recorded: {}\n  replayed: {}\n", shown(a), shown(b));
        } else {
            text += fmt::format(
                "  the replay made no further call; the recording goes on with {}\n  recorded: {}\n",
                callName(r.record), shown(r.record));
        }
    } else {
        const Json &b = replayed[index].record;
        text = fmt::format("the replay differs from {} after its last record (line {}):\n", name,
                           recorded.empty() ? std::size_t(1) : recorded.back().line);
        text += fmt::format("  the recording ends there; the replay went on with {}\n  replayed: {}\n",
                            callName(b), shown(b));
    }
    const std::size_t first = index > kContext ? index - kContext : 0;
    if (first < index) {
        text += "  before it, the same in both:\n";
        for (std::size_t i = first; i < index; ++i)
            text += fmt::format("    line {}: {}\n", recorded[i].line, shown(recorded[i].record));
    }
    return Divergence{index, text};
}

Counts count(const std::vector<Line> &records)
{
    Counts counts;
    for (const Line &line : records) {
        const Json &r = line.record;
        if (r.contains("call"))
            ++counts.driverCalls;
        else if (r.contains("host") && r.value("phase", std::string("start")) == "start")
            ++counts.hostCalls;
    }
    return counts;
}

} // namespace RecordingCompare
