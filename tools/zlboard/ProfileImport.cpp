#include "tools/zlboard/ProfileImport.h"

#include "tools/common/BoardLock.h"
#include "tools/common/Files.h"
#include "tools/common/JsonStyle.h"
#include "tools/common/ToolError.h"
#include "tools/zlboard/RecordingImport.h"

#include "sim/core/Board.h"
#include "sim/core/BoardError.h"
#include "sim/devices/FlashChip.h"

#include <fmt/format.h>

#include <system_error>
#include <unistd.h>

namespace zlboard::ProfileImport {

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

} // namespace

Written write(const Recording &recording, const fs::path &output, const std::optional<std::string> &basePath,
              const RecordingImport::Options &options, const char *tool)
{
    const fs::path folder = output.parent_path();
    std::error_code error;
    std::string baseName = "default";
    if (basePath) {
        const fs::path base = fs::absolute(*basePath).lexically_normal();
        baseName = base.lexically_relative(folder).generic_string();
        if (baseName.empty())
            baseName = base.generic_string();
    }

    // The new profile is a board like any other: no other tool works on it while it is written.
    std::unique_ptr<BoardLock::Hold> lock = BoardLock::take(output.string(), tool);
    std::unique_ptr<sim::Board> base = boot(basePath);
    RecordingImport::Imported imported = RecordingImport::import(recording, *base, options);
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
        throw ToolError(fmt::format("cannot write {}: {}", output.string(), error.message()));
    return {baseName, imported.flash ? std::optional<std::string>(imageName) : std::nullopt, coverage};
}

} // namespace zlboard::ProfileImport
