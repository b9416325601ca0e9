/*
 * Builds a capsule in memory from the key file and ROM named on the command line, signs it in
 * place and then writes it out, so a failure in any earlier step leaves OUT untouched.
 */
#include "tools/zlcapsule/BuildCommand.h"

#include <fmt/format.h>

#include "tools/common/Files.h"
#include "tools/common/JsonStyle.h"
#include "tools/zlcapsule/CapsuleFiles.h"

namespace zlcapsule {

CLI::App &BuildCommand::define(CLI::App &app)
{
    CLI::App *sub = app.add_subcommand(name(), "wrap a 16 MiB ROM image into a signed capsule");
    sub->add_option("ROM", rom_, "ROM image file, a picture of the whole flash")->required();
    sub->add_option("OUT", out_, "capsule file to write")->required();
    sub->add_option("--key", key_, "private key file (zlcapsule keygen)")->required();
    return *sub;
}

Outcome BuildCommand::run(const Invocation &invocation)
{
    // The key comes first: a bad key file ends the run before the ROM is read.
    sim::CapsuleSigningKey key = CapsuleFiles::readSigningKey(key_);
    std::vector<uint8_t> capsule = CapsuleFiles::wrapRom(Files::read(rom_, Files::kRomImage));
    // Signing follows wrapping, which leaves the signature block zeroed.
    key.sign(capsule);
    Files::write(out_, capsule);
    if (invocation.json)
        return JsonStyle::document({{"file", out_}, {"size", capsule.size()}, {"signed", true}});
    return fmt::format("{}: capsule of 0x{:X} bytes, signed\n", out_, capsule.size());
}

} // namespace zlcapsule
