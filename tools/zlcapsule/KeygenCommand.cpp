#include "tools/zlcapsule/KeygenCommand.h"

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sim/firmware/CapsuleSignature.h"
#include "tools/common/Files.h"
#include "tools/common/JsonStyle.h"
#include "tools/common/ToolError.h"
#include "tools/zlcapsule/CapsuleFiles.h"

namespace zlcapsule {

CLI::App &KeygenCommand::define(CLI::App &app)
{
    CLI::App *sub = app.add_subcommand(name(), "make an RSA-3072 capsule signing key pair");
    sub->add_option("PRIVATE", private_, "private key file to create")->required();
    sub->add_option("PUBLIC", public_, "public key file for a board profile (JSON)")->required();
    return *sub;
}

namespace {

// However the two paths are spelt ("k.key" and "./k.key", or through a link to the folder); neither
// file need exist.
bool sameFile(const std::string &a, const std::string &b)
{
    // weakly_canonical leaves a relative path relative when no part of it exists.
    std::error_code errorA, errorB;
    std::filesystem::path pathA =
        std::filesystem::weakly_canonical(std::filesystem::absolute(a, errorA), errorA);
    std::filesystem::path pathB =
        std::filesystem::weakly_canonical(std::filesystem::absolute(b, errorB), errorB);
    return errorA || errorB ? a == b : pathA == pathB;
}

} // namespace

Outcome KeygenCommand::run(const Invocation &invocation)
{
    for (const auto &[path, what] : {std::pair{&private_, "private"}, std::pair{&public_, "public"}}) {
        if (path->empty())
            throw ToolError(fmt::format(
                "an empty file name was given for the {} key: expected the path of a file", what));
    }
    if (sameFile(private_, public_))
        throw ToolError(fmt::format(
            "{}: given as both the private and the public key file: expected two files", private_));
    if (std::filesystem::exists(private_))
        throw ToolError(fmt::format("{}: exists already (a key file is never overwritten)", private_));
    // Before the key is made: a read-only public key file would refuse it afterwards.
    Files::checkWritable(public_);
    sim::CapsuleSigningKey key = sim::CapsuleSigningKey::generate();
    sim::CapsulePublicKey publicKey = key.publicKey();
    nlohmann::ordered_json json = {{"n", publicKey.modulusHex()}, {"e", publicKey.exponentHex()}};
    // The private file first: it is the one that may not be created (never over an existing file),
    // and a public key without its private half is of no use. A failing keygen leaves neither.
    CapsuleFiles::writeSecret(private_, key.text());
    try {
        Files::writeText(public_, json.dump(4) + "\n");
    } catch (const ToolError &) {
        std::error_code ignored;
        std::filesystem::remove(private_, ignored);
        throw;
    }
    if (invocation.json)
        return JsonStyle::document({{"privateKey", private_}, {"publicKey", public_}});
    return fmt::format("{}: private key\n{}: public key for \"secureFlash.publicKey\"\n", private_, public_);
}

} // namespace zlcapsule
