/*
 * Makes a board profile out of a recording and reports how closely the new board answers what was
 * read. The command line is bound to members in define, and run reads them afterwards. There the
 * recording is parsed and the paths are checked before ProfileImport::write does the work under
 * the board lock. The report, JSON or text, is then built from what write returned and from the
 * recording's own gap and end notes.
 */
#include "tools/zlboard/ImportCommand.h"

#include "tools/common/Files.h"
#include "tools/common/JsonStyle.h"
#include "tools/common/ToolError.h"
#include "tools/zlboard/ProfileImport.h"
#include "tools/zlboard/Recording.h"
#include "tools/zlboard/RecordingCoverage.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace zlboard {

namespace {

namespace fs = std::filesystem;
using Json = JsonStyle::Json;

// One decimal, or "-" when nothing was read, which avoids a division by zero. 3 of 8 gives
// "37.5%"; 9999 of 10000 rounds up to "100.0%", so that text alone does not prove every value
// matched.
std::string percent(uint64_t part, uint64_t whole)
{
    return whole == 0 ? "-" : fmt::format("{:.1f}%", 100.0 * double(part) / double(whole));
}

} // namespace

// The options are bound to members by reference, so this object has to outlive the parsing. An
// absent --base leaves base_ empty, which run takes as the built-in default.
CLI::App &ImportCommand::define(CLI::App &app)
{
    CLI::App &command = *app.add_subcommand(
        name(), "make a board profile (an overlay of a base) from what a recording read of a board");
    command.add_option("RECORDING", recording_, "the recording (JSON Lines) of the driver calls")->required();
    command.add_option("-o,--output", output_, "the board profile to write")->required();
    command.add_option("--base", base_,
                       "the profile the import is an overlay of (default: the built-in default)");
    command.add_flag("--scrub", scrub_,
                     "keep the base's identity records (the serial, MAC and UUID records) instead of the "
                     "recorded ones");
    command
        .add_option("--scrub-variable", scrubVariables_,
                    "keep the base's contents of this variable (NAME or NAME:GUID; repeatable; implies "
                    "--scrub)")
        ->type_name("NAME");
    return command;
}

Outcome ImportCommand::run(const Invocation &invocation)
{
    if (invocation.boardPath)
        throw ToolError(
            "import writes a new profile with -o and reads no --board: name its base with --base");
    // Done before the write and the report, since both take the scrubbing state from scrub_.
    if (!scrubVariables_.empty())
        scrub_ = true;
    const Recording recording = Recording::read(recording_);

    // ProfileImport::write needs an absolute path. It also gives a bare name a parent: "new.json"
    // typed in /home/u becomes /home/u/new.json, whose folder can be checked, where the bare
    // name's parent would be empty.
    const fs::path output = fs::absolute(output_).lexically_normal();
    const fs::path folder = output.parent_path();
    // With an error code these queries return false instead of throwing, so a folder that cannot
    // be examined is reported as missing.
    std::error_code error;
    if (!fs::is_directory(folder, error))
        throw ToolError(fmt::format("cannot write {}: no folder {}", output_, folder.string()));
    if (fs::is_directory(output, error))
        throw ToolError(fmt::format("cannot write {}: it is a folder", output_));
    // Compares the files themselves, not their names, so a link or another spelling of the
    // recording's path is caught too. An output that does not exist yet cannot be the recording,
    // hence the test for existence first.
    if (fs::exists(output, error) && fs::equivalent(fs::absolute(recording_), output, error))
        throw ToolError(
            fmt::format("the output {} is the recording itself: name another file with -o", output_));
    Files::checkWritable(output.string());
    if (base_) {
        // An output put in its base's place would be an overlay that names itself as its base.
        const fs::path base = fs::absolute(*base_).lexically_normal();
        if (fs::exists(output, error) && fs::equivalent(base, output, error))
            throw ToolError(
                fmt::format("the output {} is the base itself: name another file with -o", output_));
        // The base's flash image or lock, replaced, would change the base or let another tool in.
        if (std::string what = Files::boardFileNamed(output_, *base_); !what.empty())
            throw ToolError(fmt::format("the output {} is {} (the base {}): name another file with -o",
                                        output_, what, *base_));
    }
    // The path goes in absolute, while the messages keep output_ as the user typed it. The last
    // argument is the tool name the board lock is taken under.
    const ProfileImport::Written written =
        ProfileImport::write(recording, output, base_, {scrub_, scrubVariables_}, "zlboard");
    const std::string &baseName = written.baseName;
    const RecordingCoverage::Coverage &coverage = written.coverage;

    // The pointers lead into written.coverage, so written has to stay alive until the report is
    // finished.
    std::vector<const RecordingCoverage::Device *> kept;
    // A single differing value is enough: 7 of 10 as recorded puts the device in the list, 10 of
    // 10 does not.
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
        // flashImage is null when the import wrote no image. The lost count and the completeness
        // flag are both given here, whereas the text form prints at most one warning.
        return JsonStyle::document({{"profile", output_},
                                    {"base", baseName},
                                    {"scrubbed", scrub_},
                                    {"read", coverage.read},
                                    {"asRecorded", coverage.asRecorded},
                                    {"devices", std::move(devices)},
                                    {"notModelled", std::move(notModelled)},
                                    {"flashImage", written.flashImage ? Json(*written.flashImage) : Json()},
                                    {"lost", recording.lost()},
                                    {"complete", recording.complete()}});
    }
    std::string text =
        fmt::format("wrote {}, an overlay of {}{}\n", output_, baseName, scrub_ ? ", scrubbed" : "");
    // Lost records take precedence: a recording with a gap and no end note gets the gap warning
    // alone.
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
        // Each device here has asRecorded below read, so the difference is at least 1: 10 read and
        // 7 as recorded prints "3 of 10 values differ".
        for (const RecordingCoverage::Device *device : kept)
            text += fmt::format("  {}: {} of {} values differ\n", device->name,
                                device->read - device->asRecorded, device->read);
    }
    return text;
}

} // namespace zlboard
