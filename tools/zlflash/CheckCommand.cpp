#include "tools/zlflash/CheckCommand.h"

#include "tools/zlflash/Firmware.h"
#include "tools/zlflash/FlashRequestLog.h"
#include "tools/zlflash/Session.h"

namespace zlflash {

CLI::App &CheckCommand::define(CLI::App &app)
{
    CLI::App &command =
        *app.add_subcommand(name(), "validate a capsule against the board: count the blocks an "
                                    "update would write, write nothing");
    command.add_option("CAPSULE", capsule_, "the capsule file")->required();
    return command;
}

Outcome CheckCommand::run(const Invocation &invocation)
{
    std::vector<uint8_t> image = Session::capsuleBuffer(capsule_);
    FlashLibrary library = Session::open(invocation, {"ZLFX_check_bios_image"});
    if (std::optional<Outcome> refused = Session::refuseUntrusted(invocation, "check", capsule_, image))
        return *refused;
    // The same callback as the update gets: the calling order passes both calls the same arguments.
    Progress progress(library.blockCountAddress(), false, nullptr);
    FlashRequestLog::clear();
    // Both before the call, whose SICF merge changes the capsule's image in place.
    const std::optional<Firmware::Version> installed = Firmware::installedVersion();
    const std::optional<Firmware::Version> capsule = Firmware::version(Firmware::romOfCapsule(image));
    std::vector<Report::Call> calls{
        Session::callImage(library, "ZLFX_check_bios_image", image, progress.callback(), invocation.flags)};
    Report::FlashWork work = Session::work(&progress);
    Report::Json json{{"installedFirmware", Firmware::versionJson(installed)},
                      {"capsuleFirmware", Firmware::versionJson(capsule)}};
    return Session::finish(invocation, library, "check", calls, &work, json,
                           Firmware::versionText({{"installed", installed}, {"capsule", capsule}}));
}

} // namespace zlflash
