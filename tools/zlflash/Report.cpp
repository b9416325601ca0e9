/*
 * Builds a command's report as text or JSON from the calls it made and the tally of its flash
 * requests. The functions return strings or fill the Json object they are given, and share no
 * state. Keyed text rows go through line(), which aligns their values; callsJson() starts the JSON
 * object and addWork() adds the counts to it. Both forms take the failed blocks from
 * failedBlocks(), which merges them afresh at each call.
 */
#include "tools/zlflash/Report.h"

#include "tools/common/FlashResults.h"

#include <fmt/format.h>

#include <algorithm>

namespace zlflash {

namespace Report {

namespace {

// The padding never cuts a key: "failed block" has 12 characters and keeps one space, while a key
// of 13 or more would run into its value.
constexpr std::size_t keyWidth = 13; // "block count" and room

} // namespace

void addResult(Json &json, uint32_t result)
{
    json["result"] = result;
    json["resultName"] = FlashResults::name(result);
}

std::string line(std::string_view key, std::string_view text)
{
    // The inner braces take keyWidth as the width of the first field, so the arguments must stay
    // in the order key, width, text.
    return fmt::format("{:<{}}{}\n", key, keyWidth, text);
}

std::string range(uint32_t offset, uint32_t length)
{
    // The end is inclusive: offset 0x1000 with length 0x2000 gives 0x001000-0x002fff. A length of
    // 0 shows the offset twice instead of stepping back to the byte before it.
    return fmt::format("0x{:06x}-0x{:06x}", offset, offset + (length > 0 ? length - 1 : 0));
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
    Json json{{"function", call.function}};
    addResult(json, call.result);
    json["message"] = call.message;
    json["blockCount"] = call.blockCount;
    return json;
}

namespace {

std::string operations(const Step &step)
{
    std::string text;
    if (step.erased)
        text = "erase";
    if (step.written)
        text += text.empty() ? "write" : " write";
    // Attempts count write requests only, so an erase alone has 0 and a plain erase and write has
    // 1; neither shows a count.
    if (step.attempts > 1)
        text += fmt::format(", {} attempts", step.attempts);
    if (step.failedRequests > 0)
        text += fmt::format(", failed ({} requests not carried out)", step.failedRequests);
    return text;
}

std::string stepText(const Step &step)
{
    switch (step.kind) {
    case Step::Kind::Begin:
        return "begin\n";
    case Step::Kind::ClearNv:
        return "clear NVRAM\n";
    case Step::Kind::End:
        return "end\n";
    case Step::Kind::Skipped:
        return fmt::format("skipped {} block{} already holding the new data\n", step.skipped,
                           step.skipped == 1 ? "" : "s");
    // Only a Range step leaves the switch; its text needs the offsets and operations put together
    // below.
    case Step::Kind::Range:
        break;
    }
    return fmt::format("{}: {}\n", range(step.offset, step.length), operations(step));
}

Json stepJson(const Step &step)
{
    switch (step.kind) {
    case Step::Kind::Begin:
        return Json{{"kind", "begin"}};
    case Step::Kind::ClearNv:
        return Json{{"kind", "clearNvram"}};
    case Step::Kind::End:
        return Json{{"kind", "end"}};
    case Step::Kind::Skipped:
        return Json{{"kind", "skipped"}, {"blocks", step.skipped}};
    case Step::Kind::Range:
        break;
    }
    Json operations = Json::array();
    if (step.erased)
        operations.push_back("erase");
    if (step.written)
        operations.push_back("write");
    return Json{{"kind", "block"},           {"offset", step.offset},
                {"length", step.length},     {"operations", operations},
                {"attempts", step.attempts}, {"failedRequests", step.failedRequests}};
}

} // namespace

std::string workText(const FlashWork &work, bool verbose)
{
    std::string text = line("erased", fmt::format("{} blocks", work.erases));
    text += line("written", fmt::format("{} blocks", work.writes));
    text += line("skipped", fmt::format("{} blocks already holding the new data", work.skipped));
    // This total takes in failed begin, ClearNV and end requests too, so it can be above 0 with no
    // failed block listed after it.
    if (work.failed > 0)
        text += line("failed", fmt::format("{} requests the BIOS did not carry out", work.failed));
    for (const Step &block : work.failedBlocks())
        text += line("failed block", fmt::format("{} ({} requests not carried out)",
                                                 range(block.offset, block.length), block.failedRequests));
    if (verbose && !work.steps.empty()) {
        text += "\n";
        for (const Step &step : work.steps)
            text += stepText(step);
    }
    return text;
}

void addWork(Json &json, const FlashWork &work, bool verbose)
{
    json["eraseCount"] = work.erases;
    json["writeCount"] = work.writes;
    json["skipCount"] = work.skipped;
    json["failedCount"] = work.failed;
    // Stays an empty array when nothing failed, so the key is present in either case.
    Json failed = Json::array();
    for (const Step &block : work.failedBlocks())
        failed.push_back(Json{
            {"offset", block.offset}, {"length", block.length}, {"failedRequests", block.failedRequests}});
    json["failedBlocks"] = failed;
    if (verbose) {
        Json steps = Json::array();
        for (const Step &step : work.steps)
            steps.push_back(stepJson(step));
        json["requests"] = steps;
    }
}

std::vector<Step> FlashWork::failedBlocks() const
{
    std::vector<Step> out;
    for (const Step &step : steps) {
        // Begin, ClearNV and end steps can carry failed requests too, but they have no block to
        // name.
        if (step.kind != Step::Kind::Range || step.failedRequests == 0)
            continue;
        // A block retried later in the run (not right after) is one failed block, not two.
        auto same = std::find_if(out.begin(), out.end(), [&](const Step &known) {
            return known.offset == step.offset && known.length == step.length;
        });
        // Two failed requests on a block, then work on another block, then one more failure on the
        // first give a single entry with failedRequests 3. The entry is a copy of the first
        // failing step, so its other fields describe that step alone and the step list is left
        // unchanged.
        if (same != out.end())
            same->failedRequests += step.failedRequests;
        else
            out.push_back(step);
    }
    return out;
}

Json callsJson(const char *command, const std::string &library, uint32_t callerId, uint32_t flags,
               const std::vector<Call> &calls)
{
    Json json{{"command", command}, {"library", library}, {"caller", callerId}, {"flags", flags}};
    // There must be at least one call, since back() on an empty vector is undefined.
    const Call &last = calls.back();
    addResult(json, last.result);
    json["message"] = last.message;
    json["blockCount"] = last.blockCount;
    Json list = Json::array();
    for (const Call &call : calls)
        list.push_back(callJson(call));
    json["calls"] = list;
    return json;
}

} // namespace Report

} // namespace zlflash
