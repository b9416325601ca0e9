// The processor's overclocking mailbox behind MSR 0x150: one request at a
// time, a run/busy handshake, and a completion code the processor returns.
// The per-domain voltage/frequency settings, the overclocking capability and
// the FIVR configuration travel through it.
#pragma once

#include <stdint.h>

#include "platform/msr.h"

constexpr uint64_t OC_MAILBOX_BUSY = 1ull << 63;
constexpr uint32_t OC_MAILBOX_RUN = 1u << 31; // in the upper half of the request

// Transaction results; the processor's completion code comes separately.
constexpr uint32_t OC_MAILBOX_DONE = 0;
constexpr uint32_t OC_MAILBOX_DISAGREED = 0x80000002;
constexpr uint32_t OC_MAILBOX_BUSY_TIMEOUT = 0x80000012;

constexpr uint32_t OC_MAILBOX_READY_POLLS = 1000;
constexpr uint32_t OC_MAILBOX_SETTLE_MS = 10;

// Commands.
constexpr uint8_t OC_CMD_GET_CAPABILITY = 0x01;
constexpr uint8_t OC_CMD_READ_VF = 0x10;
constexpr uint8_t OC_CMD_WRITE_VF = 0x11;
constexpr uint8_t OC_CMD_GET_FIVR = 0x14;
constexpr uint8_t OC_CMD_SET_FIVR = 0x15;
constexpr uint8_t OC_CMD_AVX_OFFSET = 0x1A;

// Voltage domains.
constexpr uint8_t OC_DOMAIN_CORE = 0;
constexpr uint8_t OC_DOMAIN_GRAPHICS = 1;
constexpr uint8_t OC_DOMAIN_RING = 2;
constexpr uint8_t OC_DOMAIN_SYSTEM_AGENT = 4;
constexpr uint8_t OC_DOMAIN_L2 = 5;

// The command word: the upper half of the request, without the run bit.
constexpr uint32_t OcCommandWord(uint8_t command, uint8_t param1 = 0, uint8_t param2 = 0)
{
    return command | static_cast<uint32_t>(param1) << 8 | static_cast<uint32_t>(param2) << 16;
}

struct OcVfSettings {
    uint8_t MaxOcRatio;
    uint8_t VoltageTargetMode;
    uint16_t VoltageTarget; // mV; 0 = no target
    int16_t VoltageOffset;  // mV
};

struct VfItem {
    OcVfSettings VfSettings;
    uint8_t SubIndex;
    uint8_t DomainId;
};
static_assert(sizeof(VfItem) == 8);

struct OcCapability {
    uint8_t MaxRatio;
    uint8_t RatioOcSupported;
    uint8_t Flag9;
    uint8_t Flag10;
    uint8_t DomainId;
};
static_assert(sizeof(OcCapability) == 5);

struct FivrConfig {
    uint8_t FirstFlag;  // bit 2 of the configuration word
    uint8_t SecondFlag; // bit 3
};
static_assert(sizeof(FivrConfig) == 2);

uint32_t OcMailboxWaitReady();
// `command` is the command word. *data is sent and replaced by the answer.
uint32_t OcMailboxRead(uint32_t command, uint32_t *data, uint32_t *completion);
uint32_t OcMailboxWrite(uint32_t command, uint32_t data, uint32_t *completion);
// Fills the 8-byte request image (data word, command, param1, param2) from a
// record for commands 0x01, 0x10, 0x11, 0x14 and 0x15; others leave it zero.
void BuildOcMailboxCommand(const void *source, uint8_t image[8], uint8_t command);

// direction 0: millivolts to the mailbox field; 1: the field to millivolts.
constexpr uint32_t OC_TO_FIELD = 0;
constexpr uint32_t OC_TO_MILLIVOLTS = 1;
void ConvertVoltageTarget(uint16_t value, uint16_t *result, uint32_t direction);
void ConvertVoltageOffset(uint16_t value, uint16_t *result, uint32_t direction);

uint32_t GetOcCapability(OcCapability *capability, uint32_t *completion);
uint32_t ReadVfItem(VfItem *item, uint32_t *completion);
uint32_t WriteVfItem(VfItem item, uint32_t *completion);
uint32_t GetFivrConfig(FivrConfig *config, uint32_t *completion);
uint32_t SetFivrConfig(FivrConfig config, uint32_t *completion);
