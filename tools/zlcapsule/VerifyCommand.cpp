#include "tools/zlcapsule/VerifyCommand.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sim/firmware/CapsuleSignature.h"
#include "tools/common/CapsuleTrust.h"
#include "tools/common/Files.h"
#include "tools/common/JsonStyle.h"
#include "tools/common/ToolError.h"

namespace zlcapsule {

namespace {

// The public key file keygen writes ({"n": ..., "e": ...}), or a board profile, whose
// secureFlash.publicKey is the same object.
sim::CapsulePublicKey readPublicKey(const std::string &path)
{
    nlohmann::json json = nlohmann::json::parse(Files::readText(path, Files::kKey), nullptr, false);
    if (json.is_object() && json.contains("secureFlash") && json["secureFlash"].is_object() &&
        json["secureFlash"].contains("publicKey"))
        json = json["secureFlash"]["publicKey"];
    if (!json.is_object() || !json.contains("n") || !json.contains("e") || !json["n"].is_string() ||
        !json["e"].is_string())
        throw ToolError(
            fmt::format("{}: not a public key: expected {{\"n\": \"HEX\", \"e\": \"HEX\"}} (as "
                        "zlcapsule keygen writes it) or a board profile with secureFlash.publicKey",
                        path));
    try {
        return sim::CapsulePublicKey::fromHex(json["n"].get<std::string>(), json["e"].get<std::string>());
    } catch (const sim::CapsuleKeyError &e) {
        throw ToolError(fmt::format("{}: not a capsule public key: {}", path, e.what()));
    }
}

} // namespace

CLI::App &VerifyCommand::define(CLI::App &app)
{
    CLI::App *sub = app.add_subcommand(
        name(),
        "check a capsule's signature against a public key: exit 0 valid, 2 with the reason it is not");
    sub->add_option("CAPSULE", capsule_, "capsule file")->required();
    sub->add_option(
           "--key", key_,
           "public key file (zlcapsule keygen's PUBLIC), or a board profile with secureFlash.publicKey")
        ->required();
    return *sub;
}

Outcome VerifyCommand::run(const Invocation &invocation)
{
    const sim::CapsulePublicKey key = readPublicKey(key_);
    const std::vector<uint8_t> capsule = Files::read(capsule_, Files::kCapsule);
    const CapsuleTrust::Judgement judgement = CapsuleTrust::judge(capsule, key);
    const bool valid = judgement.verdict == CapsuleTrust::Verdict::Valid;
    std::string text =
        invocation.json
            ? JsonStyle::document({{"file", capsule_},
                                   {"key", key_},
                                   {"valid", valid},
                                   {"verdict", CapsuleTrust::verdictName(judgement.verdict)},
                                   {"reason", judgement.reason}})
            : fmt::format("{}: {}\n", capsule_, valid ? "valid: " + judgement.reason : judgement.reason);
    if (valid)
        return text;
    return Outcome::refused(std::move(text), fmt::format("{}: {}", capsule_, judgement.reason));
}

} // namespace zlcapsule
