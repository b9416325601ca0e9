#include "tools/zlcapsule/KeygenCommand.h"

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sim/firmware/CapsuleSignature.h"
#include "tools/zlcapsule/CapsuleFiles.h"
#include "tools/common/ToolError.h"

CLI::App &KeygenCommand::define(CLI::App &app)
{
    CLI::App *sub = app.add_subcommand(name(), "make an RSA-3072 capsule signing key pair");
    sub->add_option("PRIVATE", private_, "private key file to create")->required();
    sub->add_option("PUBLIC", public_, "public key file for a board profile (JSON)")->required();
    return *sub;
}

std::string KeygenCommand::run()
{
    if (std::filesystem::exists(private_))
        throw ToolError(fmt::format("{}: exists already (a key file is never overwritten)", private_));
    sim::CapsuleSigningKey key = sim::CapsuleSigningKey::generate();
    sim::CapsulePublicKey publicKey = key.publicKey();
    nlohmann::ordered_json json = {{"n", publicKey.modulusHex()}, {"e", publicKey.exponentHex()}};
    CapsuleFiles::writeText(public_, json.dump(4) + "\n");
    CapsuleFiles::writeSecret(private_, key.text());
    return fmt::format("{}: private key\n{}: public key for \"secureFlash.publicKey\"\n", private_, public_);
}
