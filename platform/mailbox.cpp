#include "platform/mailbox.h"

#include "framework/trace.h"
#include "platform/acpi.h"
#include "platform/mapping.h"
#include "zl/zlio.h"

namespace {

constexpr uint32_t FADT_MAP_SIZE = 127;
constexpr uint32_t DSDT_PREFIX_SIZE = 44;
// NameOp, the four name characters, then DWordPrefix: the value begins five
// bytes after the name's first character and takes four bytes.
constexpr uint32_t RAMB_VALUE_OFFSET = 5;
constexpr uint32_t RAMB_VALUE_END = RAMB_VALUE_OFFSET + 4;

uint32_t g_mailboxAddress;
uint16_t g_smiCommandPort;
MailboxRequest g_request;

// The value of a name sits at any byte of the AML: read a byte at a time.
void FillRequest(const char16_t *name, const VariableGuid &guid, uint32_t offset, uint32_t size,
                 uint32_t data, uint32_t command)
{
    g_request.fieldOffset = offset;
    g_request.fieldSize = size;
    g_request.data = data;
    g_request.command = command;
    FillBytes(&g_request.guid, 0, sizeof(MailboxRequest) - 16);
    CopyBytes(&g_request.guid, &guid, sizeof(VariableGuid));
    uint32_t units = WideLength(name);
    if (units > MAILBOX_NAME_UNITS)
        units = MAILBOX_NAME_UNITS;
    CopyBytes(g_request.name, name, units * 2);
}

} // namespace

uint32_t FindMailbox()
{
    if (g_mailboxAddress != 0 && g_smiCommandPort != 0)
        return g_mailboxAddress;

    uint32_t fadtAddress = FindAcpiTable(ACPI_SIG_FACP);
    if (fadtAddress == 0)
        return MAILBOX_NOT_FOUND;
    uint32_t dsdtAddress;
    {
        PhysicalMapping fadt(fadtAddress, FADT_MAP_SIZE);
        if (!fadt.Ok())
            return MAILBOX_NOT_FOUND;
        g_smiCommandPort = static_cast<uint16_t>(ReadLe32(fadt.Bytes() + FADT_SMI_COMMAND_OFFSET));
        dsdtAddress = ReadLe32(fadt.Bytes() + FADT_DSDT_OFFSET);
    }

    uint32_t length;
    {
        PhysicalMapping header(dsdtAddress, DSDT_PREFIX_SIZE);
        if (!header.Ok())
            return MAILBOX_NOT_FOUND;
        length = ReadLe32(header.Bytes() + ACPI_TABLE_LENGTH_OFFSET);
    }
    PhysicalMapping dsdt(dsdtAddress, length);
    if (!dsdt.Ok())
        return MAILBOX_NOT_FOUND;

    int32_t match = FindWidePattern(dsdt.Bytes(), length, u"RAMB");
    // A name too close to the end of the table has no value behind it.
    if (match < 0 || length < RAMB_VALUE_END || static_cast<uint32_t>(match) > length - RAMB_VALUE_END) {
        g_mailboxAddress = 0;
        return MAILBOX_NOT_FOUND;
    }
    g_mailboxAddress = ReadLe32(dsdt.Bytes() + match + RAMB_VALUE_OFFSET);
    // A value of 0 is a placeholder the firmware did not fill: physical page
    // 0 is the real-mode vector table, no mailbox, and nothing is sent there.
    if (g_mailboxAddress == 0)
        return MAILBOX_NOT_FOUND;
    return g_mailboxAddress;
}

uint32_t WriteMailbox(const void *source, uint32_t offset, uint32_t count)
{
    uint32_t address = FindMailbox();
    if (address == MAILBOX_NOT_FOUND)
        return 0;
    PhysicalMapping mailbox(address, MAILBOX_SIZE);
    if (!mailbox.Ok())
        return 0;
    CopyBytes(mailbox.Bytes() + offset, static_cast<const uint8_t *>(source) + offset, count);
    return 1;
}

uint32_t ReadMailbox(void *destination, uint32_t offset, uint32_t count)
{
    uint32_t address = FindMailbox();
    if (address == MAILBOX_NOT_FOUND)
        return 0;
    PhysicalMapping mailbox(address, MAILBOX_SIZE);
    if (!mailbox.Ok())
        return 0;
    CopyBytes(static_cast<uint8_t *>(destination) + offset, mailbox.Bytes() + offset, count);
    return 1;
}

bool RaiseMailboxSmi()
{
    if (g_smiCommandPort == 0)
        return false;
    SetPortVal(g_smiCommandPort, MAILBOX_SMI, 1);
    return true;
}

uint32_t GetVariableField(const char16_t *name, VariableGuid guid, uint32_t offset, uint32_t size)
{
    FillRequest(name, guid, offset, size, 0, MAILBOX_READ_FIELD);
    if (WriteMailbox(&g_request, 0, sizeof(MailboxRequest)))
        RaiseMailboxSmi();
    ReadMailbox(&g_request, 0, sizeof(MailboxRequest));
    return g_request.data;
}

bool SetVariableField(const char16_t *name, VariableGuid guid, uint32_t offset, uint32_t size, uint32_t value)
{
    FillRequest(name, guid, offset, size, value, MAILBOX_WRITE_FIELD);
    if (!WriteMailbox(&g_request, 0, sizeof(MailboxRequest)))
        return false;
    return RaiseMailboxSmi();
}

const MailboxRequest &LastMailboxRequest()
{
    return g_request;
}
