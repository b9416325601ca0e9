#include "platform/oc_mailbox.h"

#include "framework/trace.h"
#include "platform/physical.h"
#include "zl/zlio.h"

namespace {

constexpr uint16_t TARGET_FIELD_MAX = 0xFFF; // 12 bits of 1/1024 V
constexpr uint16_t TARGET_MILLIVOLTS_MAX = 4095;
constexpr uint16_t OFFSET_FIELD_MASK = 0x7FF; // 11-bit two's complement
constexpr uint16_t OFFSET_SIGN = 0x400;
// The largest offset whose field keeps its sign: 1000 mV would be 0x400, the
// field's most negative value.
constexpr uint16_t OFFSET_MILLIVOLTS_MAX = 999;

uint32_t CommandWordOf(const uint8_t image[8])
{
    return OcCommandWord(image[4], image[5], image[6]);
}

// Packs the ratio into bits 7-0, the target into 19-8, the target mode into 20 and the offset into
// 31-21. Ratio 50, target 1200 mV, mode 1 and offset -50 mV give 0x32, 0x4CD, 1 and 0x7CD, so the
// word is 0xF9B4CD32.
uint32_t VfWord(const VfItem &item)
{
    uint16_t target = 0;
    uint16_t offset = 0;
    ConvertVoltageTarget(item.VfSettings.VoltageTarget, &target, OC_TO_FIELD);
    ConvertVoltageOffset(static_cast<uint16_t>(item.VfSettings.VoltageOffset), &offset, OC_TO_FIELD);
    return item.VfSettings.MaxOcRatio | uint32_t(target & 0xFFF) << 8 |
           uint32_t(item.VfSettings.VoltageTargetMode & 1) << 20 | uint32_t(offset & OFFSET_FIELD_MASK) << 21;
}

} // namespace

uint32_t OcMailboxWaitReady()
{
    bool busy = true;
    for (uint32_t poll = 0; poll < OC_MAILBOX_READY_POLLS && busy; ++poll) {
        busy = (ReadMsr(MSR_OC_MAILBOX) & OC_MAILBOX_BUSY) != 0;
        DelayMs(1);
    }
    return busy ? OC_MAILBOX_BUSY_TIMEOUT : OC_MAILBOX_DONE;
}

namespace {

// Steps shared by a read and a write: the result is that of the first ready
// wait; a busy time-out does not stop the request, it only makes it fail.
uint32_t Transaction(uint32_t command, uint32_t *data, uint32_t *completion)
{
    uint32_t result = OcMailboxWaitReady();
    uint64_t request = uint64_t(command | OC_MAILBOX_RUN) << 32 | *data;
    // The driver's result is not examined: the ready wait and the read-backs tell.
    static_cast<void>(WriteMsr(MSR_OC_MAILBOX, request));
    OcMailboxWaitReady();
    uint64_t first = ReadMsr(MSR_OC_MAILBOX);
    DelayMs(OC_MAILBOX_SETTLE_MS);
    uint64_t second = ReadMsr(MSR_OC_MAILBOX);
    if (uint32_t(first) != uint32_t(second) && uint32_t(first >> 32) != uint32_t(second >> 32))
        return OC_MAILBOX_DISAGREED;
    *completion = uint32_t(first >> 32) & 0xFF;
    *data = uint32_t(first);
    return result;
}

} // namespace

uint32_t OcMailboxRead(uint32_t command, uint32_t *data, uint32_t *completion)
{
    return Transaction(command, data, completion);
}

// The answer's data word replaces only the local parameter and is dropped; the completion code is
// what comes back.
uint32_t OcMailboxWrite(uint32_t command, uint32_t data, uint32_t *completion)
{
    return Transaction(command, &data, completion);
}

// The command decides which record type `source` must point to; OC_CMD_GET_FIVR never dereferences
// it. Byte 7 stays zero because Transaction adds the run bit later. An unlisted command returns
// before byte 4 is set, leaving an all-zero image.
void BuildOcMailboxCommand(const void *source, uint8_t image[8], uint8_t command)
{
    FillBytes(image, 0, 8);
    switch (command) {
    case OC_CMD_GET_CAPABILITY:
        image[5] = static_cast<const OcCapability *>(source)->DomainId;
        break;
    case OC_CMD_READ_VF:
        image[5] = static_cast<const VfItem *>(source)->DomainId;
        image[6] = static_cast<const VfItem *>(source)->SubIndex;
        break;
    case OC_CMD_WRITE_VF: {
        const VfItem *item = static_cast<const VfItem *>(source);
        WriteLe32(image, VfWord(*item));
        image[5] = item->DomainId;
        image[6] = item->SubIndex;
        break;
    }
    case OC_CMD_GET_FIVR:
        break;
    case OC_CMD_SET_FIVR: {
        const FivrConfig *config = static_cast<const FivrConfig *>(source);
        WriteLe32(image, uint32_t(config->FirstFlag & 1) << 2 | uint32_t(config->SecondFlag & 1) << 3);
        break;
    }
    default:
        return;
    }
    image[4] = command;
}

// Targets above what 12 bits hold (4 V and up) become the largest target
// the field can carry rather than wrapping to a small one.
void ConvertVoltageTarget(uint16_t value, uint16_t *result, uint32_t direction)
{
    if (value == 0) {
        *result = 0;
        return;
    }
    if (direction == OC_TO_FIELD) {
        uint32_t mv = value > TARGET_MILLIVOLTS_MAX ? TARGET_MILLIVOLTS_MAX : value;
        // Adding 500 before the division rounds to the nearest step: 1200 mV gives 1229300 / 1000
        // = 1229. The way back gives 1229512 / 1024 = 1200.
        uint32_t field = (mv * 1024 + 500) / 1000;
        *result = static_cast<uint16_t>(field > TARGET_FIELD_MAX ? TARGET_FIELD_MAX : field);
    } else {
        *result = static_cast<uint16_t>((uint32_t(value) * 1000 + 512) / 1024);
    }
}

void ConvertVoltageOffset(uint16_t value, uint16_t *result, uint32_t direction)
{
    if (value == 0) {
        *result = 0;
        return;
    }
    if (direction == OC_TO_FIELD) {
        bool negative = (value & 0x8000) != 0;
        // The sign is split off so that limit and rounding work on the magnitude. For -50 mV
        // (0xFFCE) the magnitude 50 becomes 51, and -51 cut to 11 bits is 0x7CD.
        uint32_t magnitude = (negative ? uint16_t(-value) : value) & 0x7FFF;
        if (magnitude > OFFSET_MILLIVOLTS_MAX)
            magnitude = OFFSET_MILLIVOLTS_MAX;
        uint32_t field = (magnitude * 1024 + 500) / 1000;
        *result = static_cast<uint16_t>((negative ? -field : field) & OFFSET_FIELD_MASK);
    } else {
        bool negative = (value & OFFSET_SIGN) != 0;
        // Negating and keeping ten bits recovers the magnitude: 0x7CD gives 51, which converts to
        // 50 and is returned as 0xFFCE, or -50 once the caller casts it to int16_t.
        uint32_t magnitude = negative ? (uint16_t(-value) & 0x3FF) : value;
        uint32_t mv = (magnitude * 1000 + 512) / 1024;
        *result = static_cast<uint16_t>(negative ? -mv : mv);
    }
}

uint32_t GetOcCapability(OcCapability *capability, uint32_t *completion)
{
    uint8_t image[8];
    BuildOcMailboxCommand(capability, image, OC_CMD_GET_CAPABILITY);
    uint32_t data = ReadLe32(image);
    uint32_t result = OcMailboxRead(CommandWordOf(image), &data, completion);
    if (result == OC_MAILBOX_DONE && *completion == 0) {
        capability->MaxRatio = static_cast<uint8_t>(data);
        capability->RatioOcSupported = (data >> 8) & 1;
        capability->Flag9 = (data >> 9) & 1;
        capability->Flag10 = (data >> 10) & 1;
    }
    return result;
}

// DomainId and SubIndex are inputs that select the entry; only VfSettings is overwritten.
uint32_t ReadVfItem(VfItem *item, uint32_t *completion)
{
    uint8_t image[8];
    BuildOcMailboxCommand(item, image, OC_CMD_READ_VF);
    uint32_t data = ReadLe32(image);
    uint32_t result = OcMailboxRead(CommandWordOf(image), &data, completion);
    if (result == OC_MAILBOX_DONE && *completion == 0) {
        uint16_t target = 0;
        uint16_t offset = 0;
        ConvertVoltageTarget((data >> 8) & 0xFFF, &target, OC_TO_MILLIVOLTS);
        ConvertVoltageOffset((data >> 21) & OFFSET_FIELD_MASK, &offset, OC_TO_MILLIVOLTS);
        item->VfSettings.MaxOcRatio = static_cast<uint8_t>(data);
        item->VfSettings.VoltageTargetMode = (data >> 20) & 1;
        item->VfSettings.VoltageTarget = target;
        item->VfSettings.VoltageOffset = static_cast<int16_t>(offset);
    }
    return result;
}

uint32_t WriteVfItem(VfItem item, uint32_t *completion)
{
    uint8_t image[8];
    BuildOcMailboxCommand(&item, image, OC_CMD_WRITE_VF);
    return OcMailboxWrite(CommandWordOf(image), ReadLe32(image), completion);
}

uint32_t GetFivrConfig(FivrConfig *config, uint32_t *completion)
{
    uint8_t image[8];
    BuildOcMailboxCommand(config, image, OC_CMD_GET_FIVR);
    uint32_t data = ReadLe32(image);
    uint32_t result = OcMailboxRead(CommandWordOf(image), &data, completion);
    if (result == OC_MAILBOX_DONE && *completion == 0) {
        config->FirstFlag = (data >> 2) & 1;
        config->SecondFlag = (data >> 3) & 1;
    }
    return result;
}

uint32_t SetFivrConfig(FivrConfig config, uint32_t *completion)
{
    uint8_t image[8];
    BuildOcMailboxCommand(&config, image, OC_CMD_SET_FIVR);
    return OcMailboxWrite(CommandWordOf(image), ReadLe32(image), completion);
}
