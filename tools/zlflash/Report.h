// What the commands print, as text for people or as JSON: the library's data block, and for each
// call the function, its result with the meaning of the code, ZLFX_message and ZLFX_block_count
// after it, with the flash requests the run made.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zlflash {

namespace Report {

using Json = nlohmann::ordered_json;

struct Call {
    const char *function;
    uint32_t result;
    std::string message;
    uint32_t blockCount;
};

// What a run did on the board's flash: requests from the flash request log and the blocks the
// progress notifications show as skipped.
struct FlashWork {
    uint64_t erases = 0;  // erase requests, 4 KiB each
    uint64_t writes = 0;  // write requests
    uint64_t skipped = 0; // blocks found already holding the new data
    uint64_t failed = 0;  // requests the BIOS did not answer with status 0
};

// "success", or what the library's result code means; "unknown result code" for others.
std::string_view meaning(uint32_t result);

// "key         text\n": the layout of every report.
std::string line(std::string_view key, std::string_view text);

std::string callText(const Call &call);
Json callJson(const Call &call);

std::string workText(const FlashWork &work);
void addWork(Json &json, const FlashWork &work);

// The JSON of a command that made calls: the last call's result, message and block count at the
// top, every call in order under "calls".
Json callsJson(const char *command, const std::string &library, uint32_t callerId, uint32_t flags,
               const std::vector<Call> &calls);

// The JSON document printed, with a final newline; bytes that are not UTF-8 (the library's texts
// are its own) are shown replaced.
std::string document(const Json &json);

} // namespace Report

} // namespace zlflash
