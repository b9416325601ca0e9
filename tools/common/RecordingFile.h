// A recording: what a program asked of the driver library and the host framework, and what came
// back, one JSON object a line (docs/recording-format.md). The recording proxies and the tools'
// --record write it through this class.
//
// Recording never changes or fails a call: a line that cannot be written (a full disk) is counted
// and dropped, the file is cut back to its last whole line, and from then on every line is counted
// and dropped too, so that what the file holds is a whole beginning of the recording and the gap is
// at its end. close() ends it with a "gap" note; when even the note does not fit, the last lines
// give way to it (counted lost as well). Every line goes out in one write, so a line is there whole
// or not at all.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Recording {

using Json = nlohmann::ordered_json;

// Version 2 added snapshot references ("sameAs"); a version 1 file reads as before.
inline constexpr int kFormatVersion = 2;
inline constexpr int kOldestFormatVersion = 1;
inline constexpr const char *kFormatName = "zl-recording";
// The most bytes of a mapping a snapshot keeps by default, and the most ZL_RECORD_MAP_CAP may set
// (the 16 MiB flash window).
inline constexpr uint32_t kDefaultMapCap = 65536;
inline constexpr uint32_t kMaxMapCap = 16u << 20;
// The most bytes of an SMI's mailbox buffer kept before and after the SMI.
inline constexpr uint32_t kBufferCap = 4096;

// ZL_RECORD_MAP_CAP when it is a number from 0 to kMaxMapCap, else kDefaultMapCap.
uint32_t mapCapFromEnvironment();

// The header line: format, version, source ("proxy" or "simulator"), width, program, started (the
// UTC time now) and mapCap.
Json header(const std::string &source, const std::string &program, uint32_t mapCap);

// Bytes as the tools' JSON writes them: lines of up to 16 hex pairs.
Json hexLines(const uint8_t *data, std::size_t size);
// CRC-32 (IEEE 802.3, as zlib's crc32) of the bytes.
uint32_t crc32(const uint8_t *data, std::size_t size);
// A mapping's snapshot: {"offset": 0, "length": kept, "data": [...], "crc32": of the whole range}.
Json snapshot(const uint8_t *data, std::size_t size, uint32_t mapCap);
// A snapshot equal to the one on an earlier line: {"offset": 0, "length": kept, "crc32": ...,
// "sameAs": line}, the line being the file's (the header is line 1) whose snapshot holds the bytes.
Json snapshotReference(std::size_t kept, uint32_t crc, uint64_t line);

class File {
  public:
    // Makes (or truncates) `path`, readable and writable by its owner only, and writes `header` as
    // its first line. Null, with `error` set, when the file cannot be made, is not a regular file
    // or the header cannot be written.
    static std::unique_ptr<File> create(const std::string &path, const Json &header, std::string &error);
    ~File();

    File(const File &) = delete;
    File &operator=(const File &) = delete;

    // Appends one record as a line; a failed write is counted, never reported to the caller.
    void write(const Json &record);
    // The same for a record already written out as JSON in the tools' style, ended by "\n" (the
    // frequent records' fast path, which spares building a Json).
    void writeText(const std::string &line);
    // Ends the recording: a "gap" note when lines were lost, else an "end" note. Called once; the
    // destructor calls it when nobody did.
    void close(uint64_t t);

    uint64_t lost() const { return lost_; }
    // The lines in the file so far, the header among them: the next record's line is one more.
    uint64_t lines() const { return lines_; }
    const std::string &lossReason() const { return lossReason_; }

  private:
    struct Handle;
    explicit File(std::unique_ptr<Handle> handle);
    // One line in one write; false (the file cut back to where the line began) when it failed.
    bool writeLine(const std::string &line);
    // Cuts the file back to `size` bytes.
    void cutTo(int64_t size);

    // Where the last lines written began, the latest last: the lines a gap note may displace.
    static constexpr std::size_t kDisplaceable = 64;
    std::array<int64_t, kDisplaceable> recent_{};
    std::size_t recentCount_ = 0;
    std::size_t recentNext_ = 0;

    std::unique_ptr<Handle> handle_;
    // The file's size: what this writer put in it (the file is its own from the start), so that a
    // line costs one write and no seek.
    int64_t size_ = 0;
    uint64_t lost_ = 0;
    uint64_t lines_ = 0;
    std::string lossReason_;
    bool failed_ = false;
    bool closed_ = false;
};

} // namespace Recording
