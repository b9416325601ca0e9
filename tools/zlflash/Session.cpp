#include "tools/zlflash/Session.h"

#include "sim/core/Endian.h"
#include "sim/firmware/CapsuleLayout.h"
#include "tools/common/Board.h"
#include "tools/common/BoardRecording.h"
#include "tools/common/CapsuleSize.h"
#include "tools/common/Files.h"
#include "tools/common/ToolError.h"
#include "tools/zlflash/Flags.h"
#include "tools/zlflash/FlashRequestLog.h"
#include "tools/zlflash/Replay.h"

#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zlflash {

namespace Session {

namespace {

// A capsule's ROM image starts at the 16-bit offset of its header and is 16 MiB long.
constexpr std::size_t kFurthestReach = 0xFFFF + 0x1000000;
static_assert(kFurthestReach == Files::kCapsule.bytes);

// The capsule header: a GUID, then the 32-bit HeaderSize, Flags and CapsuleImageSize.
constexpr std::size_t kCapsuleHeaderLength = sim::capsule::kImageSizeAt + 4;

uint32_t capsuleImageSize(const std::vector<uint8_t> &bytes)
{
    return sim::readLe32(bytes, sim::capsule::kImageSizeAt);
}

#if defined(_WIN32)
constexpr const char *kProgram = "zlflash.exe";
#else
constexpr const char *kProgram = "zlflash";
#endif

// The run's recording (--record), from the board's boot to the end of the command.
std::unique_ptr<BoardRecording::Session> recording;

} // namespace

FlashLibrary open(const Invocation &invocation, std::initializer_list<const char *> functions)
{
    Board::boot(invocation.boardPath);
    // Every command saves the board when its calls are made; a read-only profile or flash image is
    // refused now, before a call whose effect that save would lose.
    Board::checkSave();
    // From before the library loads: its loading and every call of the command are in it.
    if (invocation.recordPath)
        recording = BoardRecording::Session::start(*invocation.recordPath, kProgram);
    else if (Replay::expected())
        recording = BoardRecording::Session::start(Replay::ownPath(), kProgram);
    FlashLibrary library = FlashLibrary::load(invocation.library);
    for (const char *function : functions)
        library.require(function);
    if (functions.size() > 0) {
        library.require("ZLFX_block_count");
        library.require("ZLFX_message");
        library.setCallerId(invocation.callerId);
    }
    return library;
}

void endRecording(bool keep)
{
    std::unique_ptr<BoardRecording::Session> ended = std::move(recording);
    if (ended && keep)
        ended->keep();
}

std::vector<uint8_t> capsuleBuffer(const std::string &path)
{
    std::vector<uint8_t> bytes = checkedCapsule(Files::read(path, Files::kCapsule), path);
    if (bytes.size() < kFurthestReach)
        bytes.resize(kFurthestReach, 0);
    return bytes;
}

std::vector<uint8_t> checkedCapsule(std::vector<uint8_t> bytes, const std::string &path)
{
    // The library judges a capsule by its header and reads as many bytes as it gives: a file of
    // another length would be flashed padded with zeros or cut short.
    if (bytes.size() < kCapsuleHeaderLength)
        throw ToolError(CapsuleSize::notValid(path, bytes.size()));
    if (const uint32_t declared = capsuleImageSize(bytes); declared != bytes.size())
        throw ToolError(fmt::format("{} is {} bytes (0x{:X}), but its capsule header gives a length of {} "
                                    "bytes (0x{:X})",
                                    path, bytes.size(), bytes.size(), declared, declared));
    return bytes;
}

Report::Call callImage(const FlashLibrary &library, const char *function, std::vector<uint8_t> &image,
                       uintptr_t callback, uint32_t flags)
{
    auto call = reinterpret_cast<FlashLibrary::ImageFunction>(library.require(function));
    uint32_t result = call(image.data(), callback, flags);
    return {function, result, library.message(), library.blockCount()};
}

Report::FlashWork work(const Progress *progress)
{
    Report::FlashWork work;
    std::vector<FlashRequest> requests = FlashRequestLog::requests();
    std::vector<uint64_t> skipped = progress != nullptr ? progress->skippedByPosition(requests)
                                                        : std::vector<uint64_t>(requests.size() + 1, 0);
    auto addSkipped = [&](std::size_t position) {
        if (skipped[position] == 0)
            return;
        Report::Step step;
        step.kind = Report::Step::Kind::Skipped;
        step.skipped = skipped[position];
        work.steps.push_back(step);
        work.skipped += skipped[position];
    };
    addSkipped(0);
    for (std::size_t at = 0; at < requests.size(); at++) {
        const FlashRequest &request = requests[at];
        const bool erase = request.code == FlashRequestLog::kErase;
        const bool write = request.code == FlashRequestLog::kWrite;
        if (erase)
            work.erases++;
        else if (write)
            work.writes++;
        if (!request.done)
            work.failed++;
        Report::Step *last = work.steps.empty() ? nullptr : &work.steps.back();
        // An erase or write on the block the step before worked on, with nothing skipped between
        // them, is part of that block's step: the write after its erase, or a retry.
        const bool sameBlock = last != nullptr && last->kind == Report::Step::Kind::Range &&
                               last->offset == request.offset && last->length == request.length;
        if ((erase || write) && !sameBlock) {
            Report::Step step;
            step.offset = request.offset;
            step.length = request.length;
            work.steps.push_back(step);
        } else if (!erase && !write) {
            Report::Step step;
            step.kind = request.code == FlashRequestLog::kBegin     ? Report::Step::Kind::Begin
                        : request.code == FlashRequestLog::kClearNv ? Report::Step::Kind::ClearNv
                                                                    : Report::Step::Kind::End;
            work.steps.push_back(step);
        }
        Report::Step &step = work.steps.back();
        step.erased = step.erased || erase;
        step.written = step.written || write;
        if (write)
            step.attempts++;
        if (!request.done)
            step.failedRequests++;
        addSkipped(at + 1);
    }
    return work;
}

Outcome finish(const Invocation &invocation, const FlashLibrary &library, const char *command,
               const std::vector<Report::Call> &calls, const Report::FlashWork *work, Report::Json extraJson,
               const std::string &extraText)
{
    const Report::Call &last = calls.back();
    // The board keeps what the calls did to it, a refused call's included: the library refuses
    // before it writes, except when a block will not take its data, and then the flash is as the
    // failed update left it. A save that fails now (the disk filled up since the check before the
    // calls) still leaves the report of calls that were made, and says after it what was lost.
    std::optional<std::string> saveFailure;
    try {
        Board::save();
    } catch (const ToolError &error) {
        saveFailure = fmt::format("the board was not saved after the calls, so its profile and flash image "
                                  "are as they were before the run, not as the calls left the flash: {}",
                                  error.what());
    }
    Outcome outcome;
    if (last.result != 0)
        outcome = Outcome::refused({}, fmt::format("{} returned 0x{:08X} ({}): \"{}\"", last.function,
                                                   last.result, Report::meaning(last.result), last.message));
    if (saveFailure) {
        outcome.exitCode = kExitNotSaved;
        outcome.saveFailure = std::move(saveFailure);
    }
    if (invocation.json) {
        Report::Json json =
            Report::callsJson(command, library.name(), invocation.callerId, invocation.flags, calls);
        if (work != nullptr)
            Report::addWork(json, *work, invocation.verbose);
        if (extraJson.is_object())
            json.update(extraJson);
        outcome.text = JsonStyle::document(json);
        return outcome;
    }
    std::string text = Report::line("library", fmt::format("{} ({})", library.name(), library.path()));
    text += Report::line("caller", fmt::format("0x{:08X}", invocation.callerId));
    text += Report::line("flags",
                         fmt::format("0x{:08X} ({})", invocation.flags, Flags::describe(invocation.flags)));
    for (const Report::Call &call : calls)
        text += "\n" + Report::callText(call);
    if (work != nullptr)
        text += "\n" + Report::workText(*work, invocation.verbose);
    if (!extraText.empty())
        text += "\n" + extraText;
    outcome.text = text;
    return outcome;
}

bool stderrIsTerminal()
{
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

} // namespace Session

} // namespace zlflash
