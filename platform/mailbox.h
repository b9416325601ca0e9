// The BIOS's variable mailbox: single fields of UEFI variables, read and
// written through a request record in the RAMB region and software SMI 0x90.
#pragma once

#include <stdint.h>

// A vendor GUID in its memory layout (first three groups little-endian).
struct VariableGuid {
    uint8_t bytes[16];
};

constexpr uint32_t MAILBOX_NOT_FOUND = 0xFFFFFFFF;
constexpr uint32_t MAILBOX_SIZE = 0x10000;
constexpr uint8_t MAILBOX_SMI = 0x90;
constexpr uint32_t MAILBOX_READ_FIELD = 0x80000006;
constexpr uint32_t MAILBOX_WRITE_FIELD = 0x80000007;
constexpr uint32_t MAILBOX_NAME_UNITS = 119; // a zero unit always follows

struct MailboxRequest {
    uint32_t fieldOffset;
    uint32_t fieldSize;
    uint32_t data;
    uint32_t command;
    VariableGuid guid;
    char16_t name[120];
};
static_assert(sizeof(MailboxRequest) == 272);

uint32_t FindMailbox();
uint32_t WriteMailbox(const void *source, uint32_t offset, uint32_t count);
uint32_t ReadMailbox(void *destination, uint32_t offset, uint32_t count);
// False when the firmware gave no SMI command port, so no SMI was raised.
bool RaiseMailboxSmi();
uint32_t GetVariableField(const char16_t *name, VariableGuid guid, uint32_t offset, uint32_t size);
// True when the request reached the mailbox and its SMI was raised; the BIOS
// gives no acknowledgement beyond that. False when the mailbox could not be
// found or mapped, or no SMI could be raised: nothing was stored.
bool SetVariableField(const char16_t *name, VariableGuid guid, uint32_t offset, uint32_t size,
                      uint32_t value);

// The process-wide request record, as last sent.
const MailboxRequest &LastMailboxRequest();
