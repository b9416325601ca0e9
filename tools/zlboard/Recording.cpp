/*
 * Turns the text of a recording, one JSON object on each line, into records, and gives checked
 * access to their fields. Parsing requires the header first, keeps every later object with its
 * line number, and resolves the snapshot references once all records are in. RecordReader then
 * fetches a record's fields by key; a value of the wrong kind ends in a ToolError that names the
 * file, the line and the key.
 */
#include "tools/zlboard/Recording.h"

#include "tools/common/Files.h"
#include "tools/common/HexBytes.h"
#include "tools/common/SnapshotReferences.h"
#include "tools/common/ToolError.h"

#include <fmt/format.h>

namespace zlboard {

Recording Recording::read(const std::string &path)
{
    // A whole flash kept through its window is 16 MiB, some 50 MiB as hex lines.
    return parse(Files::readText(path, {uint64_t(1) << 30, "a recording"}), path);
}

Recording Recording::parse(const std::string &text, const std::string &name)
{
    Recording recording;
    recording.name_ = name;
    std::size_t at = 0;
    // Counts blank lines too, starting from 1, so the numbers in messages match those of an
    // editor.
    std::size_t line = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // The last line may lack its newline; the position then moves past the end of the text and
        // the loop stops.
        if (end == std::string::npos)
            end = text.size();
        std::string_view content(text.data() + at, end - at);
        at = end + 1;
        line++;
        // Accepts files with Windows line ends.
        if (!content.empty() && content.back() == '\r')
            content.remove_suffix(1);
        if (content.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        // With false as the last argument, bad JSON gives a discarded value instead of an
        // exception, so the errors below can name the file and line.
        Json json = Json::parse(content, nullptr, false);
        // The header stays null until one is accepted, so the first line that is not blank has to
        // be it, even after leading blank lines.
        if (line == 1 || recording.header_.is_null()) {
            if (json.is_discarded() || !json.is_object() || json.value("format", Json()) != kFormat)
                throw ToolError(fmt::format("{} is not a recording: its first line is not a \"{}\" header",
                                            name, kFormat));
            const Json &version = json.value("version", Json());
            if (!version.is_number_integer() || version.get<int64_t>() < kOldestVersion ||
                version.get<int64_t>() > kVersion)
                throw ToolError(
                    fmt::format("{} is a recording of version {}, but this zlboard reads versions "
                                "{} to {}",
                                name, version.dump(), kOldestVersion, kVersion));
            recording.header_ = std::move(json);
            continue;
        }
        if (json.is_discarded() || !json.is_object())
            throw ToolError(fmt::format("{} line {}: not a JSON object (a line cut short?)", name, line));
        // Notes are counted here and still kept as records. Gaps add up: notes of 3 and 5 lost
        // records give 8. A gap without an unsigned count adds nothing.
        if (const auto note = json.find("note"); note != json.end() && note->is_string()) {
            if (*note == "gap" && json.value("lost", Json()).is_number_unsigned())
                recording.lost_ += json["lost"].get<uint64_t>();
            if (*note == "end")
                recording.complete_ = true;
        }
        recording.records_.push_back({line, std::move(json)});
    }
    // Reached with no header only when the text is empty or entirely blank, as any other first
    // line is accepted or refused in the loop.
    if (recording.header_.is_null())
        throw ToolError(fmt::format("{} is not a recording: the file is empty", name));
    ::Recording::resolveSnapshotReferences(recording.records_, &Record::json, name);
    return recording;
}

// Throws in every case. The callers rely on that: they go on to use the value without a further
// test.
void RecordReader::fail(const std::string &key, const std::string &expected) const
{
    throw ToolError(
        fmt::format("{} line {}: key {}: expected {}", recording_.name(), record_.line, key, expected));
}

bool RecordReader::has(const char *key) const
{
    return record_.json.contains(key);
}

// An absent key and an explicit null count as the same. The key is looked for first, because a
// const JSON object must not be indexed with a key it lacks.
bool RecordReader::isNull(const char *key) const
{
    return !has(key) || record_.json[key].is_null();
}

// For a field that must be there: absent or null is an error here, where numberOrNull returns no
// value.
uint64_t RecordReader::number(const char *key, uint64_t largest) const
{
    std::optional<uint64_t> value = numberOrNull(key, largest);
    if (!value)
        fail(key, fmt::format("a number from 0 to {}", largest));
    return *value;
}

std::optional<uint64_t> RecordReader::numberOrNull(const char *key, uint64_t largest) const
{
    if (isNull(key))
        return std::nullopt;
    const Recording::Json &value = record_.json[key];
    // Negative numbers and fractions are refused, not converted. With a largest value of 255, 255
    // passes and 256 or -1 fails.
    if (!value.is_number_unsigned() || value.get<uint64_t>() > largest)
        fail(key, fmt::format("a number from 0 to {}", largest));
    return value.get<uint64_t>();
}

bool RecordReader::succeeded(const char *key) const
{
    // A function's return value: a number (non-zero for success) or true and false.
    if (has(key) && record_.json[key].is_boolean())
        return record_.json[key].get<bool>();
    // A missing result is an error and not a failed call. Any integer but 0 is success, so -1
    // counts as true.
    if (!has(key) || !record_.json[key].is_number_integer())
        fail(key, "a function's result, a number or true or false");
    return record_.json[key].get<int64_t>() != 0;
}

std::string RecordReader::text(const char *key) const
{
    if (!has(key) || !record_.json[key].is_string())
        fail(key, "a text");
    return record_.json[key].get<std::string>();
}

// Joins the lines in order: "01 02" and "03" give the bytes 01 02 03, and an empty array gives
// none. The key serves the messages only, so it can be a path such as "x.data".
std::vector<uint8_t> RecordReader::bytes(const Recording::Json &lines, const std::string &key) const
{
    if (!lines.is_array())
        fail(key, "an array of hex byte lines");
    std::vector<uint8_t> bytes;
    for (const Recording::Json &line : lines) {
        // Stays empty for a line that is not a string, which then fails in the same way as bad
        // hex.
        std::optional<std::vector<uint8_t>> part;
        if (line.is_string())
            part = Hex::parseHexBytes(line.get<std::string>());
        if (!part)
            fail(key, "lines of hex pairs joined by blanks");
        bytes.insert(bytes.end(), part->begin(), part->end());
    }
    return bytes;
}

// No value means that the recording has no snapshot under this key, which differs from a snapshot
// with no bytes.
std::optional<std::vector<uint8_t>> RecordReader::snapshot(const char *key) const
{
    if (isNull(key))
        return std::nullopt;
    const Recording::Json &snapshot = record_.json[key];
    if (!snapshot.is_object() || !snapshot.contains("data"))
        fail(key, "a snapshot {\"offset\", \"length\", \"data\", \"crc32\"}");
    std::vector<uint8_t> data = bytes(snapshot["data"], std::string(key) + ".data");
    // An absent offset counts as 0 and any other is refused, so an index into the result is also
    // the offset within what was captured.
    if (snapshot.contains("offset") && snapshot["offset"] != 0)
        fail(std::string(key) + ".offset", "0");
    return data;
}

} // namespace zlboard
