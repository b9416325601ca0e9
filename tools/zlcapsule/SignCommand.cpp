/*
 * Signs a capsule file that exists already: it is read, checked and signed in memory, then written
 * back or to another file.
 */
#include "tools/zlcapsule/SignCommand.h"

#include <fmt/format.h>

#include "tools/common/Files.h"
#include "tools/common/JsonStyle.h"
#include "tools/zlcapsule/CapsuleFiles.h"

namespace zlcapsule {

CLI::App &SignCommand::define(CLI::App &app)
{
    CLI::App *sub = app.add_subcommand(name(), "sign an existing capsule");
    sub->add_option("CAPSULE", capsule_, "capsule file")->required();
    sub->add_option("--key", key_, "private key file (zlcapsule keygen)")->required();
    sub->add_option("--output", out_, "write the signed capsule here instead of over CAPSULE");
    return *sub;
}

Outcome SignCommand::run(const Invocation &invocation)
{
    sim::CapsuleSigningKey key = CapsuleFiles::readSigningKey(key_);
    std::vector<uint8_t> capsule = Files::read(capsule_, Files::kCapsule);
    // The check precedes signing, so a file of the wrong size or board is refused and stays as it
    // was.
    CapsuleFiles::checkCapsuleHeader(capsule, capsule_);
    key.sign(capsule);
    // With no --output given, out_ is empty and the signed capsule replaces its input.
    const std::string &target = out_.empty() ? capsule_ : out_;
    Files::write(target, capsule);
    if (invocation.json)
        return JsonStyle::document({{"file", target}, {"size", capsule.size()}, {"signed", true}});
    return fmt::format("{}: signed\n", target);
}

} // namespace zlcapsule
