#include "tools/zlflash/UpdateCommand.h"

#include "tools/zlflash/FlashRequestLog.h"
#include "tools/zlflash/Session.h"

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
    return Session::finish(invocation, library, "update", calls, &work, nullptr, {});
}

} // namespace zlflash
