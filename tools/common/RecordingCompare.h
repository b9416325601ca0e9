// Reading a recording (docs/recording-format.md) and comparing two: the one a replay made again
// against the one it replays, after normalising both (times ignored, a polling loop's repeats
// collapsed, a snapshot's bytes compared over what both kept).
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace RecordingCompare {

using Json = nlohmann::ordered_json;

// A record with the line of the file it came from (the header is line 1).
struct Line {
    Json record;
    std::size_t line = 0;
};

struct Recording {
    Json header;
    std::vector<Line> records; // every record after the header, notes among them
    std::optional<Line> gap;   // the "gap" note of a recording that lost lines
};

// The recording in `text`; ToolError naming `name` and the line for one that is not a recording of
// this version (another format or version, a line that is no JSON object, a record with neither
// "call", "host" nor "note").
Recording parse(const std::string &text, const std::string &name);

// The records that compare: no notes, no times, and a run of equal records as its first. Without
// `cpuid`, no ZlioCpuid records either: a program under Windows executes the instruction itself, so
// a recording made there has none, and a replay on Linux compares with it without them.
std::vector<Line> normalise(const std::vector<Line> &records, bool cpuid = true);

// Whether the recording holds a ZlioCpuid call (it was made by a Linux program).
bool hasCpuid(const std::vector<Line> &records);

// Whether two normalised records are the same call with the same arguments and results: every key
// but "t" equal, a mapping's snapshot over the bytes both kept and by the whole range's CRC.
bool same(const Json &recorded, const Json &replayed);

struct Divergence {
    std::size_t index = 0; // into both normalised lists
    std::string text;      // what differs, where, with a few records of context
};

// The first place where the replay's normalised records differ from the recording's, or null.
std::optional<Divergence> compare(const std::vector<Line> &recorded, const std::vector<Line> &replayed,
                                  const std::string &name);

// How many records of each kind: host calls (a register, a describe, a get or set's start) and
// driver calls.
struct Counts {
    std::size_t hostCalls = 0;
    std::size_t driverCalls = 0;
};
Counts count(const std::vector<Line> &records);

} // namespace RecordingCompare
