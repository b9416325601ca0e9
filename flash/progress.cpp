#include "flash/progress.h"

#include "flash/records.h"
#include "framework/trace.h"

namespace {

uint32_t g_runFlags;
uintptr_t g_runCallback;
ProgressRecord g_progress;

} // namespace

void StoreRunState(uint32_t flags, uintptr_t callback)
{
    g_runFlags = flags;
    g_runCallback = callback;
}

uint32_t RunFlags()
{
    return g_runFlags;
}

uintptr_t RunCallback()
{
    return g_runCallback;
}

bool IsValidationRun()
{
    return (g_runFlags & FLAG_VALIDATE_ONLY) != 0;
}

ProgressRecord &Progress()
{
    return g_progress;
}

void NotifyProgress()
{
    // What the callback answers is the tool's business; the update goes on.
    if (g_runCallback != 0)
        SEG32_CALLBACK(g_runCallback, g_progress);
}

ZL_VECTOR_ROUTINE uint32_t WriteChecksum(const uint8_t *data, uint32_t length)
{
    // Four lanes of 32-bit sums over 16 bytes at a time: the lanes wrap as
    // the single sum does, and add up to it. x86 loads are little-endian.
    typedef uint32_t Lanes __attribute__((vector_size(16), aligned(1), may_alias));
    const uint32_t words = length / 4;
    Lanes lanes = {};
    uint32_t word = 0;
    for (; word + 4 <= words; word += 4)
        lanes += *reinterpret_cast<const Lanes *>(data + 4 * word);
    uint32_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; word < words; word++) {
        sum += ReadLe32(data + 4 * word);
    }
    return ~sum;
}

ZL_VECTOR_ROUTINE uint32_t CopyWithChecksum(uint8_t *destination, const uint8_t *source, uint32_t length)
{
    typedef uint32_t Lanes __attribute__((vector_size(16), aligned(1), may_alias));
    constexpr uint32_t BLOCK = 64;
    const bool apart = destination + length <= source || source + length <= destination;
    if (!apart || length % BLOCK != 0) {
        CopyBytes(destination, source, length);
        return WriteChecksum(destination, length);
    }
    // The copy's own order (from the last block to the first), summing the
    // words on their way through: four lanes each in four sums, so that the
    // additions do not wait for one another.
    Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {};
    for (uint32_t i = length; i != 0;) {
        i -= BLOCK;
        const Lanes *from = reinterpret_cast<const Lanes *>(source + i);
        Lanes *to = reinterpret_cast<Lanes *>(destination + i);
        Lanes v0 = from[0], v1 = from[1], v2 = from[2], v3 = from[3];
        to[3] = v3;
        to[2] = v2;
        to[1] = v1;
        to[0] = v0;
        s0 += v0;
        s1 += v1;
        s2 += v2;
        s3 += v3;
    }
    Lanes all = (s0 + s1) + (s2 + s3);
    return ~(all[0] + all[1] + all[2] + all[3]);
}
