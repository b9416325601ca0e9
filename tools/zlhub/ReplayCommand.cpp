#include "tools/zlhub/ReplayCommand.h"

#include "tools/common/Board.h"
#include "tools/common/BoardLock.h"
#include "tools/common/Files.h"
#include "tools/common/HexBytes.h"
#include "tools/common/RecordingCompare.h"
#include "tools/common/SimulatorHooks.h"
#include "tools/common/ToolError.h"
#include "tools/zlhub/HostRecording.h"
#include "tools/zlhub/Options.h"
#include "tools/zlhub/PluginLoader.h"
#include "zlsim/hub_registry.h"
#if !defined(_WIN32)
#include "tools/zlboard/ProfileImport.h"
#endif

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <random>

namespace zlhub {

namespace {

using RecordingCompare::Json;
using RecordingCompare::Line;

// A recording holds every driver call of a run: a whole catalogue's is some megabytes, one with the
// flash kept whole some hundreds.
constexpr Files::Limit kRecording{uint64_t(1) << 30, "a recording"};

// The replay's own recording, in a file of a fresh name that goes when the replay ends.
class OwnRecording {
  public:
    OwnRecording()
    {
        std::random_device random;
        path_ = (std::filesystem::temp_directory_path() /
                 fmt::format("zlhub-replay-{:08x}{:08x}.jsonl", random(), random()))
                    .string();
    }
    ~OwnRecording()
    {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// The recording's own board: the profile zlboard import makes of it over the built-in default, in a
// folder of a fresh name that goes when the replay ends. Under Windows the simulator's ZLIO.dll
// makes it, where the simulator's classes are.
class OwnImport {
  public:
    explicit OwnImport(const std::string &recording)
    {
        std::random_device random;
        folder_ = std::filesystem::temp_directory_path() /
                  fmt::format("zlhub-replay-{:08x}{:08x}", random(), random());
        std::filesystem::create_directory(folder_);
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
        profile_ = (folder_ / "imported.json").string();
        // A constructor that throws runs no destructor: a failed import takes its folder with it here.
        try {
#if defined(_WIN32)
            SimulatorHooks::importRecording(recording, profile_);
#else
            zlboard::ProfileImport::write(zlboard::Recording::read(recording), profile_, std::nullopt, {},
                                          "zlhub");
#endif
        } catch (...) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
            throw;
        }
    }
    ~OwnImport()
    {
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ignored);
    }
    OwnImport(const OwnImport &) = delete;
    OwnImport &operator=(const OwnImport &) = delete;
    const std::string &profile() const
    {
        return profile_;
    }

  private:
    std::filesystem::path folder_;
    std::string profile_;
};

uint64_t unsignedOf(const Json &record, const char *key)
{
    const Json value = record.contains(key) ? record[key] : Json();
    if (!value.is_number_integer())
        throw ToolError(fmt::format("a host call's \"{}\" is not a number: {}", key, value.dump()));
    return value.get<uint64_t>();
}

std::vector<uint8_t> bytesOf(const Json &lines, std::size_t recordLine)
{
    std::vector<uint8_t> bytes;
    if (lines.is_array()) {
        for (const Json &line : lines) {
            std::optional<std::vector<uint8_t>> part =
                line.is_string() ? Hex::parseHexBytes(line.get<std::string>()) : std::nullopt;
            if (!part)
                break;
            bytes.insert(bytes.end(), part->begin(), part->end());
            if (&line == &lines.back())
                return bytes;
        }
    }
    throw ToolError(fmt::format("line {}: the data area is not lines of hex byte pairs", recordLine));
}

// Makes one host call of the recording again, recording it; false when the plug-in registered no
// item of that number (the replay ends there, and the comparison shows where).
bool makeHostCall(const Line &line, Recording::CallRecorder &recorder)
{
    const Json &r = line.record;
    const std::string host = r["host"].is_string() ? r["host"].get<std::string>() : std::string();
    if (host == "register" || (host != "describe" && r.value("phase", Json()) != "start"))
        return true;
    const uint32_t item = static_cast<uint32_t>(unsignedOf(r, "item"));
    DescribeEntry describe = nullptr;
    ItemEntry get = nullptr;
    ItemEntry set = nullptr;
    if (ZlhubEntryAt(item, &describe, &get, &set) != 1)
        return false;
    if (host == "describe") {
        if (describe == nullptr)
            return false;
        ItemDescriptor descriptor{};
        describe(&descriptor);
        recorder.onDescribe(item, &descriptor);
        return true;
    }
    ItemEntry entry = host == "get" ? get : host == "set" ? set : nullptr;
    if (entry == nullptr)
        throw ToolError(fmt::format("line {}: an unknown host call \"{}\"", line.line, host));
    ItemStatus status{};
    status.status = static_cast<int32_t>(r.value("status", Json(0)).get<int64_t>());
    status.value = static_cast<uint32_t>(unsignedOf(r, "value"));
    status.operation = static_cast<uint32_t>(unsignedOf(r, "operation"));
    status.dataSize = static_cast<uint32_t>(unsignedOf(r, "dataSize"));
    // The area as the host handed it in, one spare byte keeping its address valid at size 0.
    std::vector<uint8_t> area;
    const bool hasArea = r.contains("data") && !r["data"].is_null();
    if (hasArea) {
        area = bytesOf(r["data"], line.line);
        // A start record keeps the whole area the host handed in: one that says it was larger than
        // the bytes it holds is no recording of a call (and could ask for any size).
        if (area.size() != status.dataSize)
            throw ToolError(fmt::format("line {}: the data area holds {} bytes, but its dataSize says {}",
                                        line.line, area.size(), status.dataSize));
        area.resize(std::max<std::size_t>(area.size(), status.dataSize) + 1, 0);
        status.data = area.data();
    }
    recorder.onItemCall(host.c_str(), item, true, &status);
    entry(&status);
    recorder.onItemCall(host.c_str(), item, false, &status);
    return true;
}

} // namespace

CLI::App &ReplayCommand::define(CLI::App &app)
{
    CLI::App &command = *app.add_subcommand(
        name(), "make a recording's host calls again on the board and compare every answer and driver call");
    command.footer(
        "The plug-in loads on the --board profile (default: the recording's own board, which zlboard import\n"
        "makes of it over the built-in default, in a temporary folder), which is never saved.\n"
        "Identical: exit 0 with the number of host and driver calls compared. The first difference: exit\n"
        "3, naming the host call, the driver call and both values, with the calls before it. Times are\n"
        "ignored, a polling loop's repeats count once, and the board's clock is advanced to each host\n"
        "call's recorded time where the recorded run waited longer than the replay (a recording of the\n"
        "simulator, whose times are the board's clock).");
    // Under Wine the recording is often a Unix path: "/tmp/x.jsonl" is a file, not an option.
    command.allow_windows_style_options(false);
    command
        .add_option("RECORDING", recording_, "the recording (made by --record, or by the recording proxies)")
        ->required();
    return command;
}

std::optional<Tool::Outcome> ReplayCommand::runSession(const Options &options)
{
    if (options.recordPath)
        throw ToolError("replay records its own calls to compare them: --record is not for a replay");
    // A replay makes the recording's sets again: on the installed driver library's board they
    // would change a real board's settings.
    if (options.system)
        throw ToolError("replay runs a recording on a simulated board (--board, or its own import): "
                        "--system is not for a replay");
    const RecordingCompare::Recording recorded =
        RecordingCompare::parse(Files::readText(recording_, kRecording), recording_);
    if (recorded.gap)
        throw ToolError(fmt::format("{}: the recording lost {} records (line {}: {}), so a replay cannot be "
                                    "compared with it",
                                    recording_, recorded.gap->record.value("lost", Json()).dump(),
                                    recorded.gap->line, recorded.gap->record.value("reason", Json()).dump()));

    // A flash tool's recording holds driver calls alone: there are no host calls to make again.
    if (std::none_of(recorded.records.begin(), recorded.records.end(),
                     [](const Line &line) { return line.record.contains("host"); }))
        throw ToolError(fmt::format(
            "{}: the recording holds no host calls to replay (a recording of {}); a "
            "zlflash recording is replayed with zlflash --replay {} and its command",
            recording_, recorded.header.value("program", Json("an unnamed program")).dump(), recording_));

    std::unique_ptr<BoardLock::Hold> boardLock =
        options.boardPath ? BoardLock::take(*options.boardPath, "zlhub") : nullptr;
    // Without --board, the board the recording read: its import over the built-in default.
    std::optional<OwnImport> own;
    if (!options.boardPath)
        own.emplace(recording_);
    Board::boot(options.boardPath ? options.boardPath : std::optional<std::string>(own->profile()));
    OwnRecording ownRecording;
    {
        std::unique_ptr<HostRecording> recording =
            HostRecording::start(ownRecording.path(), RecordingCompare::mapCapOf(recorded));
        PluginLoader::load(options.pluginPath ? *options.pluginPath : PluginLoader::defaultPath());
        // A simulator's recording is timed by the board's clock, which the replay's board then
        // follows; a proxy's by the host's clock, which is no board's: the replay's board counts its
        // own time, as the recorded board counted its own.
        const bool boardTimes = recorded.header.value("source", Json()) == "simulator";
        for (const Line &line : recorded.records) {
            if (!line.record.contains("host"))
                continue;
            // What the recorded run waited between its calls (a watch's rounds), the board waits too.
            if (boardTimes && line.record.contains("t") && line.record["t"].is_number_unsigned()) {
                const uint64_t at = line.record["t"].get<uint64_t>();
                const uint64_t now = SimulatorHooks::clockMicroseconds();
                if (at > now)
                    SimulatorHooks::advanceClock(at - now);
            }
            if (!makeHostCall(line, recording->recorder()))
                break;
        }
        recording->keep();
    }
    const RecordingCompare::Recording replayed =
        RecordingCompare::parse(Files::readText(ownRecording.path(), kRecording), "the replay's recording");
    if (replayed.gap)
        throw ToolError("the replay's own recording lost records (" +
                        replayed.gap->record.value("reason", Json()).dump() + "), so it cannot be compared");

    const std::vector<Line> a = RecordingCompare::normalise(recorded.records);
    const std::vector<Line> b =
        RecordingCompare::normalise(replayed.records, RecordingCompare::hasCpuid(recorded.records));
    if (std::optional<RecordingCompare::Divergence> divergence =
            RecordingCompare::compare(a, b, recording_)) {
        // A recording that stops where the replay goes on, and has no end note, was cut short (a
        // program that stopped part-way, a file copied in part): say so rather than leave the
        // difference to look like the board's.
        const bool ended =
            std::any_of(recorded.records.begin(), recorded.records.end(),
                        [](const Line &line) { return line.record.value("note", Json()) == "end"; });
        const bool cut = !ended && divergence->index >= a.size();
        return Tool::Outcome::refused(divergence->text,
                                      cut ? "the replay differs from the recording, which has no end note: "
                                            "it was cut short"
                                          : "the replay differs from the recording",
                                      kExitDiffers);
    }
    const RecordingCompare::Counts counts = RecordingCompare::count(a);
    return Tool::Outcome(fmt::format("identical: {} host calls and {} driver calls compared with {}\n",
                                     counts.hostCalls, counts.driverCalls, recording_));
}

StepOutput ReplayCommand::run(const RunContext &)
{
    // A replay is always the run's only command, which runSession runs.
    throw ToolError("replay must be the run's only command");
}

} // namespace zlhub
