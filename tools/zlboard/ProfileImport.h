// Making a board profile from a recording (zlboard import, and zlhub replay's own import of the
// recording it replays): the overlay of the base the recording's reads give, written with its flash
// image beside it, and how much of what the recording read the new board answers as recorded.
#pragma once

#include "tools/zlboard/Recording.h"
#include "tools/zlboard/RecordingCoverage.h"
#include "tools/zlboard/RecordingImport.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zlboard::ProfileImport {

struct Written {
    std::string baseName;                  // as the profile names its base
    std::optional<std::string> flashImage; // the image's file name beside the profile, when written
    RecordingCoverage::Coverage coverage;
};

// Writes `output` (an absolute path in an existing folder), an overlay of `base` (the built-in
// default when not given), while holding its board lock; the output is replaced only once the whole
// import succeeded. ToolError for a recording the import cannot read or a profile the simulator
// refuses.
Written write(const Recording &recording, const std::filesystem::path &output,
              const std::optional<std::string> &base, const RecordingImport::Options &options,
              const char *tool);

} // namespace zlboard::ProfileImport
