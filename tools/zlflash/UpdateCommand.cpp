#include "tools/zlflash/UpdateCommand.h"

#include "tools/common/ToolError.h"
#include "tools/zlflash/Flags.h"
#include "tools/zlflash/FlashRequestLog.h"
#include "tools/zlflash/Session.h"

#include <fmt/format.h>

#include <cstdio>

namespace zlflash {

CLI::App &UpdateCommand::define(CLI::App &app)
{
    CLI::App &command = *app.add_subcommand(name(), "validate a capsule, then update the BIOS flash with it");
    command.add_option("CAPSULE", capsule_, "the capsule file")->required();
    command.add_flag("--no-check", noCheck_,
                     "call ZLFX_update_bios_firmware alone, without the validation run before it");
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
    Progress progress(library.blockCountAddress(), Session::stderrIsTerminal(), stderr);
    FlashRequestLog::clear();
    std::vector<Report::Call> calls;
    if (!noCheck_) {
        calls.push_back(Session::callImage(library, "ZLFX_check_bios_image", image, progress.callback(),
                                           invocation.flags));
        if (calls.back().result != 0) {
            Report::FlashWork work = Session::work(nullptr);
            return Session::finish(invocation, library, "update", calls, &work, nullptr, {});
        }
    }
    progress.start();
    calls.push_back(Session::callImage(library, "ZLFX_update_bios_firmware", image, progress.callback(),
                                       invocation.flags));
    progress.finish();
    Report::FlashWork work = Session::work(&progress);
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

} // namespace zlflash
