#include "tools/zlflash/History.h"

#include "sim/devices/FlashChip.h"
#include "sim/standins/BoardInstance.h"

#include <fmt/format.h>
#include <gcrypt.h>

#include <array>

namespace zlflash {

namespace History {

namespace {

sim::FlashChip *chip()
{
    return sim::board().find<sim::FlashChip>(sim::FlashChip::kComponentName);
}

} // namespace

bool available()
{
    return true;
}

std::string sha256(const uint8_t *data, std::size_t size)
{
    gcry_check_version(nullptr);
    std::array<uint8_t, 32> digest{};
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), data, size);
    std::string hex;
    for (uint8_t byte : digest)
        hex += fmt::format("{:02x}", byte);
    return hex;
}

void record(const Entry &e)
{
    if (sim::FlashChip *flash = chip())
        flash->recordUpdate({e.time, e.capsule, e.sha256, e.version, e.date, e.callerId, e.flags, e.result,
                             e.eraseCount, e.writeCount, e.skipCount, e.failedCount});
}

std::vector<Entry> entries()
{
    std::vector<Entry> out;
    if (const sim::FlashChip *flash = chip())
        for (const sim::UpdateRecord &r : flash->updateHistory())
            out.push_back({r.time, r.capsule, r.sha256, r.version, r.date, r.callerId, r.flags, r.result,
                           r.eraseCount, r.writeCount, r.skipCount, r.failedCount});
    return out;
}

} // namespace History

} // namespace zlflash
