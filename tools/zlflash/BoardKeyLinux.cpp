#include "tools/zlflash/BoardKey.h"

#include "sim/firmware/CapsuleLayout.h"
#include "sim/firmware/SecureFlash.h"
#include "sim/standins/BoardInstance.h"
#include "tools/common/CapsuleTrust.h"

#include <span>

namespace zlflash {

namespace BoardKey {

std::optional<Verdict> refusal(const std::vector<uint8_t> &capsule)
{
    const sim::SecureFlash *service = sim::board().find<sim::SecureFlash>(sim::SecureFlash::kComponentName);
    if (service == nullptr || capsule.size() < sim::capsule::kCapsuleSize)
        return std::nullopt;
    const CapsuleTrust::Judgement judgement =
        CapsuleTrust::judge(std::span(capsule.data(), sim::capsule::kCapsuleSize), service->publicKey());
    if (judgement.verdict == CapsuleTrust::Verdict::Valid ||
        judgement.verdict == CapsuleTrust::Verdict::CorruptedHeader)
        return std::nullopt;
    return Verdict{CapsuleTrust::verdictName(judgement.verdict), judgement.reason};
}

} // namespace BoardKey

} // namespace zlflash
