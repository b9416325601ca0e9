// The BIOS update library's check and update over hostile firmware: the
// fuzzer's bytes patch the capsule (its header and ROM image)
// and the installed flash, and choose the flags word, the caller and the
// calls. The library runs its whole sequence through its exported functions
// over the in-process driver stand-in, whose firmware accepts every capsule
// without a signature check and programs the window as a NOR part does.
//
// Input: flags (4 bytes LE), caller identifier (4 bytes LE), calls (1 byte:
// bits 0-6 modulo 3: 0 check then update, 1 update, 2 check; bit 7: the
// board carries the interrupted-update marker in CMOS 0x6E), then patches, each: where (1
// byte), offset (4 bytes LE), length (1 byte), bytes. Bit 0 of where picks
// the installed flash (1) or the capsule (0); the rest picks the area the
// offset is taken in (the capsule header, the version block's file in
// FV_BB, the SICF block, FV_US_MAIN, the first 256 bytes of a region by
// the offset's bits 16-19, anywhere).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "flash/records.h"
#include "flash/transport.h"
#include "flash/update.h"
#include "flash/validation.h"
#include "sim/core/Endian.h"
#include "sim/firmware/DefaultRom.h"
#include "tests/fuzz/FakeDriver.h"

namespace {

struct Range {
    uint32_t offset;
    uint32_t length;
};

struct Images {
    std::vector<uint8_t> installed; // pristine copies
    std::vector<uint8_t> capsule;
    std::vector<uint8_t> liveCapsule; // what the library gets, restored after each run
    std::vector<Range> dirtyFlash;    // window ranges to restore
    std::vector<Range> dirtyCapsule;
};

Images &images()
{
    static Images i;
    return i;
}

// The firmware: secure flash offered, every capsule chunk taken and verified,
// flash requests carried out inside the 16 MiB part.
void Firmware(uint8_t command, ZlioRegs &regs)
{
    const uint64_t secureBuffer = uint64_t(regs.v[REG_BUFFER_HIGH]) << 32 | regs.v[REG_BUFFER_LOW];
    switch (command) {
    case SECURE_REQ_QUERY:
        if (uint8_t *answer = fuzz::Reach(secureBuffer, QUERY_BUFFER_SIZE)) {
            answer[0] = 1;
            answer[1] = 1;
        }
        return;
    case SECURE_REQ_LOAD:
        if (auto *r =
                reinterpret_cast<CapsuleLoadRequest *>(fuzz::Reach(secureBuffer, sizeof(CapsuleLoadRequest))))
            r->status = 0;
        return;
    case SECURE_REQ_VERIFY:
        if (auto *r = reinterpret_cast<CapsuleVerifyRequest *>(
                fuzz::Reach(secureBuffer, sizeof(CapsuleVerifyRequest))))
            r->result = 0;
        return;
    case VARIABLE_SERVICE_SMI:
        if (auto *r = reinterpret_cast<VariableRequest *>(
                fuzz::Reach(regs.v[REG_VARIABLE_REQUEST], sizeof(VariableRequest)))) {
            r->function &= ~0xFFu;
            r->status = 0;
        }
        return;
    default:
        break;
    }
    if (command < FLASH_REQ_BEGIN || command > FLASH_REQ_END)
        return;
    auto *request =
        reinterpret_cast<FlashRequestBlock *>(fuzz::Reach(regs.v[REG_BUFFER_LOW], sizeof(FlashRequestBlock)));
    if (request == nullptr) {
        std::fprintf(stderr, "flash request %02X names no request block\n", command);
        std::abort();
    }
    request->status = 0;
    if (command != FLASH_REQ_ERASE && command != FLASH_REQ_WRITE)
        return;
    if (request->offset > FLASH_SIZE || request->length > FLASH_SIZE - request->offset) {
        request->status = 1; // outside the part
        return;
    }
    uint8_t *flash = fuzz::Window() + request->offset;
    images().dirtyFlash.push_back({request->offset, request->length});
    if (command == FLASH_REQ_ERASE) {
        std::memset(flash, 0xFF, request->length);
        return;
    }
    const uint8_t *data = fuzz::Reach(request->dataBuffer, request->length);
    if (data == nullptr) {
        std::fprintf(stderr, "flash write of %u bytes from a buffer the library does not hold\n",
                     request->length);
        std::abort();
    }
    for (uint32_t i = 0; i < request->length; i++)
        flash[i] &= data[i]; // programming clears bits only
}

void SetUp()
{
    Images &i = images();
    i.installed = sim::buildRomImage(sim::romOptions(sim::RomVariant::Installed));
    std::vector<uint8_t> rom = sim::buildRomImage(sim::romOptions(sim::RomVariant::Capsule));
    i.capsule.assign(CAPSULE_HEADER_SIZE, 0);
    std::memcpy(i.capsule.data() + CAPSULE_GUID_OFFSET, CAPSULE_GUID, sizeof CAPSULE_GUID);
    const uint32_t fields[] = {CAPSULE_HEADER_SIZE, 0, CAPSULE_IMAGE_SIZE};
    std::memcpy(i.capsule.data() + CAPSULE_HEADER_SIZE_OFFSET, fields, sizeof fields);
    const uint16_t romOffset = CAPSULE_HEADER_SIZE;
    std::memcpy(i.capsule.data() + CAPSULE_ROM_OFFSET_OFFSET, &romOffset, sizeof romOffset);
    i.capsule.insert(i.capsule.end(), rom.begin(), rom.end());
    i.liveCapsule = i.capsule;
    std::memcpy(fuzz::Window(), i.installed.data(), FLASH_SIZE);
    fuzz::SetSmiHandler(Firmware);
}

// The areas a patch's offset is taken in: base, size (in the ROM image;
// the capsule header is in the capsule).
struct Area {
    uint32_t base;
    uint32_t size;
};
const Area kAreas[] = {
    {0, CAPSULE_HEADER_SIZE},                   // capsule header (capsule offsets)
    {sim::kVersionFileOffset - 0x100, 0x10000}, // around the version block's file
    {SICF_BLOCK_OFFSET, SICF_BLOCK_SIZE},       // the SICF block
    {0x6A0000, 0x40000},                        // FV_US_MAIN, with the "BSA_" block
    {0, 0},                                     // a region's first 256 bytes
    {0, FLASH_SIZE},                            // anywhere
};

void ApplyPatch(uint8_t where, uint32_t offset, const uint8_t *bytes, uint32_t length)
{
    Images &i = images();
    const bool installed = (where & 1) != 0;
    const uint32_t areaIndex = (where >> 1) % (sizeof kAreas / sizeof kAreas[0]);
    uint32_t at;
    if (areaIndex == 4) {
        const FlashRegion &region = FLASH_REGIONS[((offset >> 16) & 0xF) % FLASH_REGION_COUNT];
        at = region.offset + (offset & 0xFF);
    } else {
        at = kAreas[areaIndex].base + offset % kAreas[areaIndex].size;
    }
    // Offsets are in the ROM image, but the capsule header's are in the capsule.
    uint8_t *target;
    uint32_t size;
    if (installed) {
        if (areaIndex == 0)
            return;
        target = fuzz::Window();
        size = FLASH_SIZE;
        i.dirtyFlash.push_back({at, length});
    } else {
        if (areaIndex != 0)
            at += CAPSULE_HEADER_SIZE;
        target = i.liveCapsule.data();
        size = CAPSULE_IMAGE_SIZE;
        i.dirtyCapsule.push_back({at, length});
    }
    if (at >= size)
        return;
    if (length > size - at)
        length = size - at;
    std::memcpy(target + at, bytes, length);
}

void Restore()
{
    Images &i = images();
    for (const Range &r : i.dirtyFlash) {
        uint32_t length = std::min<uint32_t>(r.length, FLASH_SIZE - std::min(r.offset, FLASH_SIZE));
        std::memcpy(fuzz::Window() + r.offset, i.installed.data() + r.offset, length);
    }
    for (const Range &r : i.dirtyCapsule) {
        uint32_t length =
            std::min<uint32_t>(r.length, CAPSULE_IMAGE_SIZE - std::min(r.offset, CAPSULE_IMAGE_SIZE));
        std::memcpy(i.liveCapsule.data() + r.offset, i.capsule.data() + r.offset, length);
    }
    i.dirtyFlash.clear();
    i.dirtyCapsule.clear();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 9)
        return 0;
    const uint32_t flags = sim::readLe32(data);
    ZLFX_caller_id = sim::readLe32(data + 4);
    const uint8_t calls = (data[8] & 0x7F) % 3;
    fuzz::SetCmos(0x6E, (data[8] & 0x80) != 0 ? 0x5A : 0);
    size_t at = 9;
    while (at + 6 <= size) {
        const uint8_t where = data[at];
        const uint32_t offset = sim::readLe32(data + at + 1);
        uint32_t length = data[at + 5];
        at += 6;
        if (length > size - at)
            length = static_cast<uint32_t>(size - at);
        ApplyPatch(where, offset, data + at, length);
        at += length;
    }
    // The library changes the capsule's SICF block, "BSA_" block and
    // FV_US_MAIN signature in place.
    images().dirtyCapsule.push_back({CAPSULE_HEADER_SIZE + 0x560000, 0x10000});
    images().dirtyCapsule.push_back({CAPSULE_HEADER_SIZE + 0x6A0000, 0x40000});

    uint8_t *capsule = images().liveCapsule.data();
    if (calls != 1)
        ZLFX_check_bios_image(capsule, 0, flags);
    if (calls != 2)
        ZLFX_update_bios_firmware(capsule, 0, flags);
    Restore();
    return 0;
}
