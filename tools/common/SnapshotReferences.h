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
            if (!changes->is_array())
                throw ToolError(
                    fmt::format("{}: line {}: its snapshot's changes are not a list", name, records[i].line));
            // Each changed byte's two digits put in place in the line of 16 that holds it.
            static constexpr char digits[] = "0123456789ABCDEF";
            Json &lines = copy["data"];
            for (const Json &change : *changes) {
                const Json at = change.value("at", Json());
                const std::vector<uint8_t> run = snapshotBytes(change.value("data", Json()));
                const uint64_t first = at.is_number_unsigned() ? at.template get<uint64_t>() : UINT64_MAX;
                for (std::size_t k = 0; k < run.size(); k++) {
                    const uint64_t offset = first + k;
                    const uint64_t line = offset / 16, column = offset % 16 * 3;
                    std::string *text = first != UINT64_MAX && lines.is_array() && line < lines.size() &&
                                                lines[line].is_string()
                                            ? &lines[line].template get_ref<std::string &>()
                                            : nullptr;
                    if (text == nullptr || column + 2 > text->size())
                        throw ToolError(
                            fmt::format("{}: line {}: a change of its snapshot lies beyond its bytes", name,
                                        records[i].line));
                    (*text)[column] = digits[run[k] >> 4];
                    (*text)[column + 1] = digits[run[k] & 0xF];
                }
            }
        }
        copy["crc32"] = bytes->value("crc32", Json());
        (records[i].*member)["bytes"] = std::move(copy);
    }
}

} // namespace Recording
