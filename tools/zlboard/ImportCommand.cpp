#include "tools/zlboard/ImportCommand.h"

#include "tools/common/BoardLock.h"
#include "tools/common/Files.h"
#include "tools/common/JsonStyle.h"
#include "tools/common/ToolError.h"
#include "tools/zlboard/Recording.h"
#include "tools/zlboard/RecordingCoverage.h"
#include "tools/zlboard/RecordingImport.h"

#include "sim/core/Board.h"
#include "sim/core/BoardError.h"
#include "sim/devices/FlashChip.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace zlboard {

namespace {

namespace fs = std::filesystem;
using Json = JsonStyle::Json;

// The board a profile file describes; ToolError with the simulator's message.
std::unique_ptr<sim::Board> boot(const std::optional<std::string> &path)
{
    try {
        return path ? sim::Board::fromFile(*path) : sim::Board::fromDefault();
    } catch (const sim::BoardError &error) {
        throw ToolError(error.what());
    }
}

// A file of our own beside the output, removed whatever becomes of the import.
class Scratch {
  public:
    explicit Scratch(fs::path path) : path_(std::move(path)) {}
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    const fs::path &path() const { return path_; }

  private:
    fs::path path_;
};

std::string percent(uint64_t part, uint64_t whole)
{
    return whole == 0 ? "-" : fmt::format("{:.1f}%", 100.0 * double(part) / double(whole));
}

} // namespace

CLI::App &ImportCommand::define(CLI::App &app)
{
    CLI::App &command = *app.add_subcommand(
        name(), "make a board profile (an overlay of a base) from what a recording read of a board");
    command.add_option("RECORDING", recording_, "the recording (JSON Lines) of the driver calls")->required();
    command.add_option("-o,--output", output_, "the board profile to write")->required();
    command.add_option("--base", base_,
                       "the profile the import is an overlay of (default: the built-in default)");
    command.add_flag("--scrub", scrub_,
                     "keep the base's variable contents and identity records instead of the recorded ones");
    return command;
}

Outcome ImportCommand::run(const Invocation &invocation)
{
    if (invocation.boardPath)
        throw ToolError(
            "import writes a new profile with -o and reads no --board: name its base with --base");
    const Recording recording = Recording::read(recording_);

    const fs::path output = fs::absolute(output_).lexically_normal();
    const fs::path folder = output.parent_path();
    std::error_code error;
    if (!fs::is_directory(folder, error))
        throw ToolError(fmt::format("cannot write {}: no folder {}", output_, folder.string()));
    if (fs::is_directory(output, error))
        throw ToolError(fmt::format("cannot write {}: it is a folder", output_));
    if (fs::exists(output, error) && fs::equivalent(fs::absolute(recording_), output, error))
        throw ToolError(
            fmt::format("the output {} is the recording itself: name another file with -o", output_));
    Files::checkWritable(output.string());
    std::string baseName = "default";
    if (base_) {
        const fs::path base = fs::absolute(*base_).lexically_normal();
        if (fs::exists(output, error) && fs::equivalent(base, output, error))
            throw ToolError(
                fmt::format("the output {} is the base itself: name another file with -o", output_));
        baseName = base.lexically_relative(folder).generic_string();
        if (baseName.empty())
            baseName = base.generic_string();
    }

    // The new profile is a board like any other: no other tool works on it while it is written.
    std::unique_ptr<BoardLock::Hold> lock = BoardLock::take(output.string(), "zlboard");
    std::unique_ptr<sim::Board> base = boot(base_);
    RecordingImport::Imported imported = RecordingImport::import(recording, *base, {scrub_});
    Json overlay = {{"base", baseName}};
    overlay.merge_patch(imported.overlay);

    // Built, checked and written in the board's own form beside the output, then put in its place:
    // a failing import leaves the output (and its flash image) as it was.
    // Named for this run, so that no file of the user's goes by the name.
    const std::string run = fmt::format(".{}.import", getpid());
    Scratch scratch(folder / ("." + output.filename().string() + run));
    const std::string scratchPath = scratch.path().string();
    const std::string imageName = output.stem().string() + sim::FlashChip::kImageSuffix;
    Scratch scratchImage(folder / ("." + imageName + run));
    if (imported.flash) {
        Files::checkWritable((folder / imageName).string());
        Files::write(scratchImage.path().string(), *imported.flash);
        overlay["flash"]["image"] = scratchImage.path().filename().string();
    }
    Files::writeText(scratchPath, sim::ProfileForm{}.dump(overlay));
    std::unique_ptr<sim::Board> board = boot(scratchPath);
    if (RecordingImport::pinFans(recording, *board, overlay)) {
        Files::writeText(scratchPath, sim::ProfileForm{}.dump(overlay));
        board = boot(scratchPath);
    }
    try {
        board->save();
    } catch (const sim::BoardError &e) {
        throw ToolError(e.what());
    }
    board = boot(scratchPath);
    const RecordingCoverage::Coverage coverage = RecordingCoverage::measure(recording, *board);
    if (imported.flash) {
        // The profile names its image as its own, beside it.
        Json saved = Json::parse(Files::readText(scratchPath, {uint64_t(64) << 20, "a board profile"}));
        saved["flash"]["image"] = imageName;
        Files::writeText(scratchPath, sim::ProfileForm{}.dump(saved));
        fs::rename(scratchImage.path(), folder / imageName, error);
        if (error)
            throw ToolError(
                fmt::format("cannot write {}: {}", (folder / imageName).string(), error.message()));
    }
    fs::rename(scratch.path(), output, error);
    if (error)
        throw ToolError(fmt::format("cannot write {}: {}", output_, error.message()));

    std::vector<const RecordingCoverage::Device *> kept;
    for (const RecordingCoverage::Device &device : coverage.devices)
        if (device.asRecorded < device.read)
            kept.push_back(&device);
    if (invocation.json) {
        Json devices = Json::array();
        for (const RecordingCoverage::Device &device : coverage.devices)
            devices.push_back(
                {{"name", device.name}, {"read", device.read}, {"asRecorded", device.asRecorded}});
        Json notModelled = Json::array();
        for (const RecordingCoverage::Device *device : kept)
            notModelled.push_back(device->name);
        return JsonStyle::document({{"profile", output_},
                                    {"base", baseName},
                                    {"scrubbed", scrub_},
                                    {"read", coverage.read},
                                    {"asRecorded", coverage.asRecorded},
                                    {"devices", std::move(devices)},
                                    {"notModelled", std::move(notModelled)},
                                    {"flashImage", imported.flash ? Json(imageName) : Json()},
                                    {"lost", recording.lost()},
                                    {"complete", recording.complete()}});
    }
    std::string text =
        fmt::format("wrote {}, an overlay of {}{}\n", output_, baseName, scrub_ ? ", scrubbed" : "");
    if (recording.lost() != 0)
        text +=
            fmt::format("warning: the recording lost {} records (a gap note): what they read is missing\n",
                        recording.lost());
    else if (!recording.complete())
        text += "warning: the recording has no end note: the program may have stopped part-way\n";
    text += fmt::format("coverage: {} of {} values read ({}) are answered as recorded by the new board\n",
                        coverage.asRecorded, coverage.read, percent(coverage.asRecorded, coverage.read));
    for (const RecordingCoverage::Device &device : coverage.devices)
        text += fmt::format("  {:<40} {:>6} read {:>6} as recorded\n", device.name, device.read,
                            device.asRecorded);
    if (kept.empty()) {
        text += "every device read is modelled from the recording\n";
    } else {
        text += "not modelled (kept from the base, answers differ):\n";
        for (const RecordingCoverage::Device *device : kept)
            text += fmt::format("  {}: {} of {} values differ\n", device->name,
                                device->read - device->asRecorded, device->read);
    }
    return text;
}

} // namespace zlboard
