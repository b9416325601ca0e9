#include "tools/zlflash/Replay.h"

#include "tools/common/Files.h"
#include "tools/common/RecordingCompare.h"
#include "tools/common/ToolError.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <random>

namespace zlflash {

namespace Replay {

namespace {

// An update recorded with the whole flash kept is some tens of MiB.
constexpr Files::Limit kRecording{uint64_t(1) << 30, "a recording"};

struct Expected {
    std::string path;
    RecordingCompare::Recording recording;
    std::string ownPath;
};

std::optional<Expected> &state()
{
    static std::optional<Expected> expectedRecording;
    return expectedRecording;
}

} // namespace

void expect(const std::string &path)
{
    RecordingCompare::Recording recording = RecordingCompare::parse(Files::readText(path, kRecording), path);
    if (recording.gap)
        throw ToolError(fmt::format(
            "{}: the recording lost {} records (line {}), so a run cannot be compared "
            "with it",
            path, recording.gap->record.value("lost", RecordingCompare::Json()).dump(), recording.gap->line));
    std::random_device random;
    std::string own = (std::filesystem::temp_directory_path() /
                       fmt::format("zlflash-replay-{:08x}{:08x}.jsonl", random(), random()))
                          .string();
    state() = Expected{path, std::move(recording), std::move(own)};
}

bool expected()
{
    return state().has_value();
}

const std::string &ownPath()
{
    return state()->ownPath;
}

Verdict judge(int exitCode)
{
    const Expected &e = *state();
    const RecordingCompare::Recording replayed =
        RecordingCompare::parse(Files::readText(e.ownPath, kRecording), "the run's recording");
    if (replayed.gap)
        throw ToolError("the run's own recording lost records, so it cannot be compared");
    const std::vector<RecordingCompare::Line> a = RecordingCompare::normalise(e.recording.records);
    const std::vector<RecordingCompare::Line> b =
        RecordingCompare::normalise(replayed.records, RecordingCompare::hasCpuid(e.recording.records));
    if (std::optional<RecordingCompare::Divergence> divergence = RecordingCompare::compare(a, b, e.path))
        return {divergence->text, kExitDiffers};
    return {fmt::format("identical: {} driver calls compared with {}\n",
                        RecordingCompare::count(a).driverCalls, e.path),
            exitCode};
}

void discard()
{
    if (!state())
        return;
    std::error_code ignored;
    std::filesystem::remove(state()->ownPath, ignored);
}

} // namespace Replay

} // namespace zlflash
