// A recording of the driver and host calls a program made (docs/recording-format.md), read whole
// from its JSON Lines file. The reader checks the header and the shape of each record it is asked
// about; keys it does not know are ignored, as the format allows.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zlboard {

class Recording {
  public:
    using Json = nlohmann::ordered_json;
    static constexpr const char *kFormat = "zl-recording";
    // The versions this reader reads: 2 added snapshot references, resolved as the file is read.
    static constexpr int kOldestVersion = 1;
    static constexpr int kVersion = 2;

    struct Record {
        std::size_t line; // in the file, from 1
        Json json;
    };

    // ToolError when the file cannot be read, is not a recording, is of a version this reader does
    // not know, or holds a line that is not a JSON object.
    static Recording read(const std::string &path);
    // The same for a recording's text; `name` stands for the file in messages.
    static Recording parse(const std::string &text, const std::string &name);

    const Json &header() const { return header_; }
    const std::vector<Record> &records() const { return records_; }
    const std::string &name() const { return name_; }
    // Records a proxy could not write ("note": "gap"), summed over the file.
    uint64_t lost() const { return lost_; }
    // Whether the recording was closed by its "end" note.
    bool complete() const { return complete_; }

  private:
    std::string name_;
    Json header_;
    std::vector<Record> records_;
    uint64_t lost_ = 0;
    bool complete_ = false;
};

// Accessors of a record's keys, each a ToolError naming the file, the line and the key when the
// key is missing or of another type.
class RecordReader {
  public:
    RecordReader(const Recording &recording, const Recording::Record &record)
        : recording_(recording), record_(record)
    {
    }

    const Recording::Json &json() const { return record_.json; }
    bool has(const char *key) const;
    bool isNull(const char *key) const;
    uint64_t number(const char *key, uint64_t largest) const;
    std::optional<uint64_t> numberOrNull(const char *key, uint64_t largest) const;
    // Whether the function's result says it succeeded.
    bool succeeded(const char *key) const;
    std::string text(const char *key) const;
    // Bytes as the format writes them: an array of strings of hex pairs joined by blanks.
    std::vector<uint8_t> bytes(const Recording::Json &lines, const std::string &key) const;
    // A mapping's snapshot ("bytes": {"offset", "length", "data", "crc32"}): its kept bytes, or
    // nullopt when the key is missing or null.
    std::optional<std::vector<uint8_t>> snapshot(const char *key) const;
    [[noreturn]] void fail(const std::string &key, const std::string &expected) const;

  private:
    const Recording &recording_;
    const Recording::Record &record_;
};

} // namespace zlboard
