// A recording's snapshot references (docs/recording-format.md, version 2): a mapping's snapshot
// that is mostly an earlier one of the same range is written as {"sameAs": LINE, "crc32", "length",
// "changes": [{"at", "data"}...]}, LINE's snapshot holding the bytes and the changes the runs that
// differ from them. A reader puts the bytes so made in its place, so that what follows reads every
// snapshot as a version 1 file wrote it.
#pragma once

#include "tools/common/HexBytes.h"
#include "tools/common/ToolError.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Recording {

// The bytes of lines of hex pairs ("00 01 ..."); what is no such line ends them.
template <class Json> std::vector<uint8_t> snapshotBytes(const Json &lines)
{
    std::vector<uint8_t> bytes;
    if (!lines.is_array())
        return bytes;
    for (const Json &line : lines) {
        if (!line.is_string())
            break;
        std::optional<std::vector<uint8_t>> part = Hex::parseHexBytes(line.template get<std::string>());
        if (!part)
            break;
        bytes.insert(bytes.end(), part->begin(), part->end());
    }
    return bytes;
}

// Bytes as lines of up to 16 hex pairs, as the recording writes them.
template <class Json> Json hexLinesOf(const std::vector<uint8_t> &data)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    Json lines = Json::array();
    for (std::size_t at = 0; at < data.size(); at += 16) {
        std::string text;
        for (std::size_t i = at; i < data.size() && i < at + 16; i++) {
            if (i != at)
                text += ' ';
            text += digits[data[i] >> 4];
            text += digits[data[i] & 0xF];
        }
        lines.push_back(text);
    }
    return lines;
}

// Resolves every "bytes" reference among `records` (each with its file line in `line` and its JSON
// object in `member`). ToolError naming `name` and the line for a reference to a line that holds no
// snapshot of the same CRC and length.
template <class Record, class Json>
void resolveSnapshotReferences(std::vector<Record> &records, Json Record::*member, const std::string &name)
{
    std::unordered_map<std::size_t, std::size_t> byLine; // a line holding a whole snapshot -> index
    for (std::size_t i = 0; i < records.size(); i++) {
        Json &record = records[i].*member;
        auto bytes = record.find("bytes");
        if (bytes == record.end() || !bytes->is_object())
            continue;
        auto same = bytes->find("sameAs");
        if (same == bytes->end()) {
            if (bytes->contains("data"))
                byLine[records[i].line] = i;
            continue;
        }
        const Json target = *same;
        auto found =
            target.is_number_unsigned() ? byLine.find(target.template get<std::size_t>()) : byLine.end();
        if (found == byLine.end() || found->second >= i)
            throw ToolError(fmt::format("{}: line {}: its snapshot refers to line {}, which holds no earlier "
                                        "snapshot",
                                        name, records[i].line, target.dump()));
        const Json &whole = (records[found->second].*member)["bytes"];
        // The bytes kept are the earlier line's, changed where the changes say; the CRC of the
        // whole range is the reference's own (a change beyond the kept bytes shows only there).
        if (whole.value("length", Json()) != bytes->value("length", Json()))
            throw ToolError(fmt::format("{}: line {}: its snapshot refers to line {}, whose snapshot has "
                                        "another length",
                                        name, records[i].line, target.dump()));
        Json copy = whole;
        if (auto changes = bytes->find("changes"); changes != bytes->end()) {
            std::vector<uint8_t> data = snapshotBytes(copy["data"]);
            if (!changes->is_array())
                throw ToolError(
                    fmt::format("{}: line {}: its snapshot's changes are not a list", name, records[i].line));
            for (const Json &change : *changes) {
                const Json at = change.value("at", Json());
                std::vector<uint8_t> run = snapshotBytes(change.value("data", Json()));
                if (!at.is_number_unsigned() || at.template get<uint64_t>() > data.size() ||
                    run.size() > data.size() - at.template get<uint64_t>())
                    throw ToolError(fmt::format("{}: line {}: a change of its snapshot lies beyond its bytes",
                                                name, records[i].line));
                std::copy(run.begin(), run.end(), data.begin() + std::ptrdiff_t(at.template get<uint64_t>()));
            }
            copy["data"] = hexLinesOf<Json>(data);
        }
        copy["crc32"] = bytes->value("crc32", Json());
        (records[i].*member)["bytes"] = std::move(copy);
    }
}

} // namespace Recording
