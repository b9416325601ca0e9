#include "flash/progress.h"

#include "flash/records.h"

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

uint32_t WriteChecksum(const uint8_t *data, uint32_t length)
{
    uint32_t sum = 0;
    for (uint32_t word = 0; word < length / 4; word++) {
        const uint8_t *p = data + 4 * word;
        sum += static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    return ~sum;
}
