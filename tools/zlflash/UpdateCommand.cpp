#include "tools/zlflash/UpdateCommand.h"

#include "sim/core/Endian.h"
#include "sim/firmware/CapsuleLayout.h"
#include "tools/common/ToolError.h"
#include "tools/zlflash/Firmware.h"
#include "tools/zlflash/Flags.h"
#include "tools/zlflash/FlashRequestLog.h"
#include "tools/zlflash/History.h"
#include "tools/zlflash/Session.h"

#include <fmt/format.h>

#include "zl/zlio.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace zlflash {

namespace {

// The library's interrupted-update marker: CMOS byte 0x6E holds 0x5A from before the first region
// is written until the end of the update.
constexpr uint16_t kCmosIndexPort = 0x70;
constexpr uint16_t kCmosDataPort = 0x71;
constexpr uint32_t kCmosUpdateState = 0x6E;
constexpr uint32_t kCmosUpdateInProgress = 0x5A;

bool updateInterrupted()
{
    uint32_t value = 0;
    if (SetPortVal(kCmosIndexPort, kCmosUpdateState, 1) == 0 || GetPortVal(kCmosDataPort, &value, 1) == 0)
        return false;
    return (value & 0xFF) == kCmosUpdateInProgress;
}

void note(const std::string &text)
{
    std::fprintf(stderr, "zlflash: %s\n", text.c_str());
}

// For a run that resets the BIOS settings (Flags::resetsSettings).
std::string settingsWarning(const Invocation &invocation)
{
    if (Flags::isPartial(invocation.flags))
        return "this partial update with clear-nvram clears the NVRAM and writes the capsule's NVRAM and "
               "NVRAM_BACKUP: the BIOS settings go back to the capsule's defaults";
    return "a full update erases the NVRAM (NVRAM and NVRAM_BACKUP) and writes the capsule's: the BIOS "
           "settings go back to the capsule's defaults. A partial update (--flags partial) keeps them, but "
           "writes only the SICF block, not the new boot block, FSP, data and main volumes";
}

} // namespace

CLI::App &UpdateCommand::define(CLI::App &app)
{
    CLI::App &command = *app.add_subcommand(name(), "validate a capsule, then update the BIOS flash with it");
    command.add_option("CAPSULE", capsule_, "the capsule file")->required();
    command.add_flag("--no-check", noCheck_,
                     "call ZLFX_update_bios_firmware alone, without the validation run before it");
    command.add_flag("--allow-older", allowOlder_,
                     "install a capsule whose BIOS is older than the installed one (a downgrade)");
    command.add_flag("--allow-reinstall", allowReinstall_,
                     "install a capsule of the BIOS version and date already installed");
    return command;
}

Outcome UpdateCommand::run(const Invocation &invocation)
{
    // Every update writes the flash or has the BIOS stage the capsule for the next start.
    if (invocation.system && !invocation.allowWrites)
        throw ToolError(
            "update writes the BIOS flash of the installed driver library's board (--system): give "
            "--allow-writes to let it");
    std::vector<uint8_t> image = Session::capsuleBuffer(capsule_);
    FlashLibrary library =
        noCheck_ ? Session::open(invocation, {"ZLFX_update_bios_firmware"})
                 : Session::open(invocation, {"ZLFX_check_bios_image", "ZLFX_update_bios_firmware"});
    if (std::optional<Outcome> refused = Session::refuseUntrusted(invocation, "update", capsule_, image))
        return *refused;
    guardVersion(image);
    // What the history keeps of the capsule, taken before the calls change its image in place.
    History::Entry entry;
    entry.time = History::now();
    entry.capsule = capsule_;
    entry.sha256 = History::sha256(image.data(), sim::readLe32(image, sim::capsule::kImageSizeAt));
    if (const std::optional<Firmware::Version> version = Firmware::version(Firmware::romOfCapsule(image))) {
        entry.version = version->version;
        entry.date = version->date;
    }
    entry.callerId = invocation.callerId;
    entry.flags = invocation.flags;
    // Into the board before it is saved with what the calls left.
    auto recordRun = [&](const std::vector<Report::Call> &calls, const Report::FlashWork &work) {
        entry.result = calls.back().result;
        entry.eraseCount = work.erases;
        entry.writeCount = work.writes;
        entry.skipCount = work.skipped;
        entry.failedCount = work.failed;
        History::record(entry);
    };
    Progress progress(library.blockCountAddress(), Session::stderrIsTerminal(), stderr);
    FlashRequestLog::clear();
    std::vector<Report::Call> calls;
    if (!noCheck_) {
        calls.push_back(Session::callImage(library, "ZLFX_check_bios_image", image, progress.callback(),
                                           invocation.flags));
        if (calls.back().result != 0) {
            Report::FlashWork work = Session::work(nullptr);
            recordRun(calls, work);
            return Session::finish(invocation, library, "update", calls, &work, nullptr, {});
        }
    }
    if (Flags::resetsSettings(invocation.callerId, invocation.flags))
        note(settingsWarning(invocation));
    progress.start();
    calls.push_back(Session::callImage(library, "ZLFX_update_bios_firmware", image, progress.callback(),
                                       invocation.flags));
    progress.finish();
    Report::FlashWork work = Session::work(&progress);
    recordRun(calls, work);
    // A capsule caller's update succeeds once the BIOS has verified the capsule, leaving the text
    // of the stage it stopped before: the success reads like a failure unless it is explained.
    Report::Json json = Report::Json::object();
    std::string text;
    if (calls.back().result == 0 && work.writes == 0 && work.erases == 0 &&
        Flags::stagesCapsule(invocation.callerId, invocation.flags)) {
        const std::string note = fmt::format(
            "caller 0x{:04X} only stages the capsule: the BIOS verified it and flashes it itself at the next "
            "start, so nothing was written now",
            invocation.callerId);
        json["note"] = note;
        text = Report::line("note", note);
    }
    return Session::finish(invocation, library, "update", calls, &work, json, text);
}

void UpdateCommand::guardVersion(const std::vector<uint8_t> &image) const
{
    // A header the library does not take as this board's capsule is refused by its first call,
    // before any flash request, with the reason: its ROM image is no firmware to compare.
    namespace c = sim::capsule;
    if (!std::equal(c::kGuid.begin(), c::kGuid.end(), image.begin() + c::kGuidAt) ||
        sim::readLe32(image, c::kHeaderSizeAt) != c::kHeaderSize ||
        sim::readLe32(image, c::kImageSizeAt) != c::kCapsuleSize)
        return;
    // Read before any call: the validation's SICF merge changes the capsule's image in place.
    const std::optional<Firmware::Version> capsule = Firmware::version(Firmware::romOfCapsule(image));
    if (updateInterrupted()) {
        note("the board's last update did not complete (CMOS 0x6E = 0x5A): its version is not compared, so "
             "that this update completes it");
        return;
    }
    const std::optional<Firmware::Version> installed = Firmware::installedVersion();
    if (!installed) {
        note("the installed firmware has no version block to compare the capsule's with (an interrupted "
             "update erases it): the update goes on");
        return;
    }
    if (!capsule) {
        note("the capsule's ROM image has no version block to compare with the installed one: the update "
             "goes on");
        return;
    }
    const int order = Firmware::compare(*capsule, *installed);
    if (order < 0 && !allowOlder_)
        throw ToolError(fmt::format("{} holds BIOS {}, older than the installed BIOS {}: a downgrade needs "
                                    "--allow-older",
                                    capsule_, Firmware::versionName(*capsule),
                                    Firmware::versionName(*installed)));
    if (order == 0 && !allowReinstall_)
        throw ToolError(
            fmt::format("{} holds BIOS {}, the installed BIOS {}: a reinstall needs --allow-reinstall",
                        capsule_, Firmware::versionName(*capsule), Firmware::versionName(*installed)));
}

} // namespace zlflash
