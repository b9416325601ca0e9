// The file `sensors --log FILE` appends its rounds to: CSV (a row a reading, under a header line
// that a new or empty file gets first) or JSON Lines (a round a line), chosen by the file's
// extension or by --log-format. The file is made with the user's umask and only ever appended to;
// like the tools' other files it must be a regular file (a device, a FIFO or a socket is refused).
// Every round is written whole or not at all, so a log that a full disk or an interrupt stopped
// still ends in a complete line.
#pragma once

#include "tools/zlhub/SensorReport.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zlhub {

class SensorLog {
  public:
    enum class Format { Csv, JsonLines };

    // The format that `format` ("csv", "jsonl") or else the extension of `path` (.csv; .jsonl or
    // .ndjson) gives; the mistake otherwise, or when `path` names something other than a regular
    // file.
    static std::string check(const std::string &path, const std::optional<std::string> &format,
                             Format &chosen);

    // Opens the file for appending, making it when it is missing; ToolError when it cannot.
    SensorLog(const std::string &path, Format format);
    ~SensorLog();
    SensorLog(const SensorLog &) = delete;
    SensorLog &operator=(const SensorLog &) = delete;

    // Appends the round; ToolError when it cannot be written whole (the file then ends as before).
    void append(const SensorReport::Stamp &stamp, const std::vector<SensorReading> &readings);

  private:
    int64_t size() const;
    void write(const std::string &text, int64_t before);
    void closeFd();
    [[noreturn]] void closeAndFail(const char *doing, int error);

    std::string path_;
    Format format_;
    int fd_ = -1;
};

} // namespace zlhub
