// What the commands print, as text for people or as JSON: the library's data block, and for each
// call the function, its result with the meaning of the code, ZLFX_message and ZLFX_block_count
// after it, with the flash requests the run made.
#pragma once

#include "tools/common/FlashResults.h"

#include "tools/common/JsonStyle.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zlflash {

namespace Report {

using FlashResults::meaning;

using Json = JsonStyle::Json;

struct Call {
    const char *function;
    uint32_t result;
    std::string message;
    uint32_t blockCount;
};

// One line of the run's request list, in the order the BIOS served them: the begin, ClearNV and end
// requests, the erase and write requests on one block in a row (a retried block's attempts
// included), and the blocks skipped between two requests.
struct Step {
    enum class Kind { Begin, ClearNv, Range, End, Skipped };
    Kind kind = Kind::Range;
    uint32_t offset = 0;
    uint32_t length = 0;
    bool erased = false;
    bool written = false;
    unsigned attempts = 0;       // write requests
    unsigned failedRequests = 0; // requests the BIOS did not answer with status 0
    uint64_t skipped = 0;        // Kind::Skipped: blocks
};

// What a run did on the board's flash: requests from the flash request log and the blocks the
// progress notifications show as skipped.
struct FlashWork {
    uint64_t erases = 0;  // erase requests, 4 KiB each
    uint64_t writes = 0;  // write requests
    uint64_t skipped = 0; // blocks found already holding the new data
    uint64_t failed = 0;  // requests the BIOS did not answer with status 0
    std::vector<Step> steps;

    // The blocks with a request the BIOS did not carry out, each once, in the order they failed.
    std::vector<Step> failedBlocks() const;
};

// "result" and "resultName".
void addResult(Json &json, uint32_t result);

// "key         text\n": the layout of every report.
std::string line(std::string_view key, std::string_view text);
// "0x960000-0x960fff": the bytes from offset, as flashrom lists them.
std::string range(uint32_t offset, uint32_t length);

std::string callText(const Call &call);
Json callJson(const Call &call);

// The counts and the failed blocks; with `verbose`, every step of the run's request list.
std::string workText(const FlashWork &work, bool verbose);
void addWork(Json &json, const FlashWork &work, bool verbose);

// The JSON of a command that made calls: the last call's result, message and block count at the
// top, every call in order under "calls".
Json callsJson(const char *command, const std::string &library, uint32_t callerId, uint32_t flags,
               const std::vector<Call> &calls);

} // namespace Report

} // namespace zlflash
