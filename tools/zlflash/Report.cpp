#include "tools/zlflash/Report.h"

#include <fmt/format.h>

namespace zlflash {

namespace Report {

namespace {

constexpr std::size_t keyWidth = 13; // "block count" and room

struct Meaning {
    uint32_t code;
    const char *text;
};

constexpr Meaning kMeanings[] = {
    {0x00000000, "success"},
    {0x80000001, "the installed firmware's project code differs"},
    {0x80000002, "the installed firmware's model identifier differs"},
    {0x80000004, "the installed firmware's customer differs"},
    {0x80000005, "the installed firmware forbids the update"},
    {0x80000009, "partial update refused: an installed volume is not valid"},
    {0x80000010, "no version block in the installed FV_BB"},
    {0x80000021, "flash window not mapped, or read-back buffer under 16 MiB"},
    {0x80000022, "caller not accepted for validation"},
    {0x80000023, "secure-flash buffers not set up"},
    {0x80000024, "no flash data buffer"},
    {0x80000025, "no flash request block"},
    {0x80000026, "flash data buffer not mapped"},
    {0x80000027, "flash request block not mapped"},
    {0x80000030, "a flash block did not take its data"},
    {0x80000031, "updated, but board data an interrupted update had erased could not be carried over"},
    {0x80001000, "not a capsule of the expected kind"},
    {0x80001001, "wrong capsule size, or the BIOS refused the upload"},
    {0x80001002, "no secure-flash service, the BIOS refused the verification, or the capsule is not the one "
                 "the check uploaded"},
    {0x80001004, "read-back refused by the BIOS's security policy"},
};

} // namespace

std::string_view meaning(uint32_t result)
{
    for (const Meaning &m : kMeanings) {
        if (m.code == result)
            return m.text;
    }
    return "unknown result code";
}

std::string line(std::string_view key, std::string_view text)
{
    return fmt::format("{:<{}}{}\n", key, keyWidth, text);
}

std::string callText(const Call &call)
{
    std::string text = line("call", call.function);
    text += line("result", fmt::format("0x{:08X} ({})", call.result, meaning(call.result)));
    text += line("message", fmt::format("\"{}\"", call.message));
    text += line("block count", fmt::format("{}", call.blockCount));
    return text;
}

Json callJson(const Call &call)
{
    return Json{
        {"function", call.function},
        {"result", call.result},
        {"message", call.message},
        {"block_count", call.blockCount},
    };
}

std::string workText(const FlashWork &work)
{
    std::string text = line("erased", fmt::format("{} blocks", work.erases));
    text += line("written", fmt::format("{} blocks", work.writes));
    text += line("skipped", fmt::format("{} blocks already holding the new data", work.skipped));
    if (work.failed > 0)
        text += line("failed", fmt::format("{} requests the BIOS did not carry out", work.failed));
    return text;
}

void addWork(Json &json, const FlashWork &work)
{
    json["erase_count"] = work.erases;
    json["write_count"] = work.writes;
    json["skip_count"] = work.skipped;
    json["failed_count"] = work.failed;
}

Json callsJson(const char *command, const std::string &library, uint32_t callerId, uint32_t flags,
               const std::vector<Call> &calls)
{
    Json json{{"command", command}, {"library", library}, {"caller", callerId}, {"flags", flags}};
    const Call &last = calls.back();
    json["result"] = last.result;
    json["message"] = last.message;
    json["block_count"] = last.blockCount;
    Json list = Json::array();
    for (const Call &call : calls)
        list.push_back(callJson(call));
    json["calls"] = list;
    return json;
}

std::string document(const Json &json)
{
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace Report

} // namespace zlflash
