#include "flash/kept_capsule.h"

#include "flash/validation.h"
#include "framework/trace.h"
#include "platform/zlio.h"

namespace {

// One buffer for the process, like the secure-flash buffers: a flashing tool
// checks and updates one capsule after another.
struct Kept {
    PHYS phys;
    HANDLE allocation;
    HANDLE mapping;
    uint8_t *linear;
    bool uploaded;
};

Kept g_kept;

bool AcquireKeptBuffer()
{
    if (g_kept.linear != nullptr)
        return true;
    g_kept.phys = AllocatePhysMemory(CAPSULE_IMAGE_SIZE, &g_kept.allocation);
    if (g_kept.phys == 0)
        return false;
    g_kept.linear = static_cast<uint8_t *>(MapPhysToLin(g_kept.phys, CAPSULE_IMAGE_SIZE, &g_kept.mapping));
    if (g_kept.linear == nullptr) {
        FreePhysMemory(g_kept.allocation);
        g_kept.phys = 0;
        g_kept.allocation = nullptr;
        return false;
    }
    return true;
}

} // namespace

bool KeepCapsule(const uint8_t *capsule)
{
    g_kept.uploaded = false;
    if (capsule == nullptr || !AcquireKeptBuffer())
        return false;
    CopyBytes(g_kept.linear, capsule, CAPSULE_IMAGE_SIZE);
    return true;
}

void MarkKeptCapsuleUploaded()
{
    g_kept.uploaded = g_kept.linear != nullptr;
}

void ForgetKeptCapsule()
{
    g_kept.uploaded = false;
}

uint8_t *KeptCapsule()
{
    return g_kept.linear;
}

bool MatchesKeptCapsule(const uint8_t *capsule)
{
    return g_kept.uploaded && capsule != nullptr &&
           CompareBytes(capsule, g_kept.linear, CAPSULE_IMAGE_SIZE) == 0;
}
