#include "flash/transport.h"

#include "flash/messages.h"
#include "flash/progress.h"
#include "flash/records.h"
#include "framework/trace.h"
#include "platform/acpi.h"
#include "platform/port_io.h"

namespace {

constexpr uint32_t FADT_BUFFER_SIZE = 4096;
// AML: NameOp, the four name characters, a one-byte integer prefix (DWord
// for an address above 0xFFFF, not examined), the 32-bit value.
constexpr uint8_t AML_NAME_OP = 0x08;
constexpr uint32_t AML_NAME_VALUE_OFFSET = 6;
constexpr uint32_t AML_NAME_END = AML_NAME_VALUE_OFFSET + 4;

// A range mapped through the driver, with its own unmap handle.
struct Mapped {
    HANDLE handle;
    uint8_t *linear;
};

bool MapRange(Mapped &m, PHYS phys, uint32_t length)
{
    m.handle = nullptr;
    m.linear = static_cast<uint8_t *>(MapPhysToLin(phys, length, &m.handle));
    return m.linear != nullptr;
}

void UnmapRange(Mapped &m)
{
    if (m.linear != nullptr)
        UnmapPhysicalMemory(m.handle, m.linear);
    m.handle = nullptr;
    m.linear = nullptr;
}

// What finding a descriptor in the DSDT maps: a physical page holding the
// FADT copy, the DSDT header and the whole DSDT, and the descriptor itself
// (non-null when the name was found).
struct Discovery {
    PHYS fadtPhys;
    HANDLE fadtAllocation;
    Mapped fadt;
    Mapped dsdtHeader;
    Mapped dsdt;
    Mapped descriptor;
};

void ReleaseDiscovery(Discovery &d)
{
    UnmapRange(d.descriptor);
    UnmapRange(d.dsdt);
    UnmapRange(d.dsdtHeader);
    UnmapRange(d.fadt);
    if (d.fadtPhys != 0)
        FreePhysMemory(d.fadtAllocation);
    d.fadtPhys = 0;
    d.fadtAllocation = nullptr;
}

// Scans the DSDT's AML for the named integer; the first match wins, and a
// name whose value would run past the table's end is not a match.
bool FindNamedAddress(const uint8_t *aml, uint32_t length, const char *name, uint32_t *value)
{
    for (uint32_t i = 0; length >= AML_NAME_END && i <= length - AML_NAME_END; i++) {
        if (aml[i] == AML_NAME_OP && CompareBytes(aml + i + 1, name, 4) == 0) {
            *value = ReadLe32(aml + i + AML_NAME_VALUE_OFFSET);
            return true;
        }
    }
    return false;
}

// Finds and maps the descriptor that the DSDT names. On return the caller
// owns whatever was mapped and allocated, found or not.
bool DiscoverDescriptor(Discovery &d, const char *name, uint32_t descriptorSize)
{
    d.fadtPhys = AllocatePhysMemory(FADT_BUFFER_SIZE, &d.fadtAllocation);
    if (d.fadtPhys == 0)
        return false;
    if (!MapRange(d.fadt, d.fadtPhys, FADT_BUFFER_SIZE))
        return false;
    if (!GetAcpiTable(ACPI_SIG_FACP, d.fadt.linear, FADT_BUFFER_SIZE))
        return false;

    uint32_t dsdtAddress = ReadLe32(d.fadt.linear + FADT_DSDT_OFFSET);
    if (!MapRange(d.dsdtHeader, dsdtAddress, ACPI_HEADER_LENGTH))
        return false;
    uint32_t length = ReadLe32(d.dsdtHeader.linear + ACPI_TABLE_LENGTH_OFFSET);
    if (length < ACPI_HEADER_LENGTH || !MapRange(d.dsdt, dsdtAddress, length))
        return false;

    // A name that holds 0 publishes no descriptor (the firmware declares it
    // as a placeholder that its set-up did not fill): physical page 0 is the
    // real-mode vector table, whose words are no buffers for the firmware.
    uint32_t address;
    if (!FindNamedAddress(d.dsdt.linear, length, name, &address) || address == 0)
        return false;
    return MapRange(d.descriptor, address, descriptorSize);
}

// Takes a buffer's address from the descriptor, or allocates the buffer when
// there is no descriptor. False for a zero address.
bool ObtainBuffer(PhysBuffer &b, const Discovery &d, uint32_t descriptorOffset, uint32_t size)
{
    b.allocation = nullptr;
    b.allocated = d.descriptor.linear == nullptr;
    if (b.allocated)
        b.phys = AllocatePhysMemory(size, &b.allocation);
    else
        b.phys = ReadLe32(d.descriptor.linear + descriptorOffset);
    if (b.phys == 0)
        b.allocated = false;
    return b.phys != 0;
}

bool MapBuffer(PhysBuffer &b, uint32_t size)
{
    b.mapping = nullptr;
    b.linear = static_cast<uint8_t *>(MapPhysToLin(b.phys, size, &b.mapping));
    return b.linear != nullptr;
}

void ReleaseBuffer(PhysBuffer &b)
{
    if (b.linear != nullptr)
        UnmapPhysicalMemory(b.mapping, b.linear);
    if (b.allocated)
        FreePhysMemory(b.allocation);
    b.phys = 0;
    b.allocated = false;
    b.allocation = nullptr;
    b.mapping = nullptr;
    b.linear = nullptr;
}

bool AcquireBuffer(PhysBuffer &b, const Discovery &d, uint32_t descriptorOffset, uint32_t size)
{
    return ObtainBuffer(b, d, descriptorOffset, size) && MapBuffer(b, size);
}

// The secure-flash state: set up by the first successful open and kept for
// the process with the KFLH discovery that found its buffers.
struct SecureFlashState {
    bool ready;
    Discovery kflh;
    PhysBuffer query;
    PhysBuffer load;
    PhysBuffer chunk;
    PhysBuffer verify;
};

SecureFlashState g_secure;
bool g_secureQueried;
bool g_secureOffered;
FlashContext g_context;

void ReleaseSecureFlash()
{
    ReleaseBuffer(g_secure.verify);
    ReleaseBuffer(g_secure.chunk);
    ReleaseBuffer(g_secure.load);
    ReleaseBuffer(g_secure.query);
    ReleaseDiscovery(g_secure.kflh);
}

// A failed set-up releases what it acquired, so that the retry at the next
// open starts afresh instead of piling up mappings.
bool SetUpSecureFlash()
{
    if (g_secure.ready)
        return true;
    if (!DiscoverDescriptor(g_secure.kflh, "KFLH", KFLH_DESCRIPTOR_SIZE))
        ReleaseDiscovery(g_secure.kflh); // no descriptor: the library's own buffers
    const Discovery &d = g_secure.kflh;
    bool ok = AcquireBuffer(g_secure.query, d, KFLH_QUERY_BUFFER, QUERY_BUFFER_SIZE) &&
              AcquireBuffer(g_secure.load, d, KFLH_LOAD_BUFFER, LOAD_BUFFER_SIZE) &&
              AcquireBuffer(g_secure.chunk, d, KFLH_CHUNK_BUFFER, CHUNK_BUFFER_SIZE) &&
              AcquireBuffer(g_secure.verify, d, KFLH_VERIFY_BUFFER, VERIFY_BUFFER_SIZE);
    if (!ok) {
        ReleaseSecureFlash();
        return false;
    }
    g_secure.ready = true;
    return true;
}

ZlioRegs RegistersFor(uint32_t index, uint64_t address)
{
    ZlioRegs regs;
    FillBytes(&regs, 0, sizeof regs);
    regs.v[index] = static_cast<uint32_t>(address);
    if (index == REG_BUFFER_LOW)
        regs.v[REG_BUFFER_HIGH] = static_cast<uint32_t>(address >> 32);
    return regs;
}

void RaiseSmi(uint8_t code, const ZlioRegs &regs)
{
    SetPortValReg(SMI_COMMAND_PORT, code, 1, regs);
}

void RaiseSecureSmi(uint8_t code, const PhysBuffer &buffer)
{
    RaiseSmi(code, RegistersFor(REG_BUFFER_LOW, static_cast<uint64_t>(buffer.phys)));
}

// Flash requests pass the request block's 32-bit address; value 2 stays 0.
void RaiseFlashSmi(uint8_t code)
{
    ZlioRegs regs = RegistersFor(REG_BUFFER_LOW, static_cast<uint32_t>(g_context.requestBlock.phys));
    RaiseSmi(code, regs);
}

FlashRequestBlock *Request()
{
    return reinterpret_cast<FlashRequestBlock *>(g_context.requestBlock.linear);
}

uint32_t DataBufferAddress()
{
    return static_cast<uint32_t>(g_context.dataBuffer.phys);
}

void FillRequest(uint32_t flags, uint32_t offset, uint32_t length)
{
    FlashRequestBlock *r = Request();
    r->dataBuffer = DataBufferAddress();
    r->flags = flags;
    r->offset = offset;
    r->length = length;
}

} // namespace

void WriteCmos(uint8_t index, uint8_t value)
{
    OutByte(CMOS_INDEX_PORT, index);
    OutByte(CMOS_DATA_PORT, value);
}

uint8_t ReadCmos(uint8_t index)
{
    OutByte(CMOS_INDEX_PORT, index);
    return InByte(CMOS_DATA_PORT);
}

uint32_t OpenFlashContext()
{
    SetMessage(MESSAGE_DRIVER_ERROR);
    FillBytes(&g_context, 0, sizeof g_context);

    g_context.window =
        static_cast<uint8_t *>(MapPhysToLin(FLASH_WINDOW_BASE, FLASH_WINDOW_SIZE, &g_context.windowMapping));
    if (g_context.window == nullptr)
        return FLASH_ERR_FLASH_WINDOW;

    uint32_t result = FLASH_OK;
    if (!SetUpSecureFlash()) {
        result = FLASH_ERR_SECURE_BUFFERS;
    } else {
        const Discovery &d = g_secure.kflh;
        g_context.fromDescriptor = d.descriptor.linear != nullptr;
        if (!ObtainBuffer(g_context.dataBuffer, d, KFLH_DATA_BUFFER, FLASH_DATA_BUFFER_SIZE))
            result = FLASH_ERR_NO_DATA_BUFFER;
        else if (!ObtainBuffer(g_context.requestBlock, d, KFLH_REQUEST_BLOCK, FLASH_REQUEST_BLOCK_SIZE))
            result = FLASH_ERR_NO_REQUEST_BLOCK;
        else if (!MapBuffer(g_context.dataBuffer, FLASH_DATA_BUFFER_SIZE))
            result = FLASH_ERR_MAP_DATA_BUFFER;
        else if (!MapBuffer(g_context.requestBlock, FLASH_REQUEST_BLOCK_SIZE))
            result = FLASH_ERR_MAP_REQUEST_BLOCK;
    }
    if (result != FLASH_OK)
        CloseFlashContext();
    return result;
}

void CloseFlashContext()
{
    if (g_context.window != nullptr)
        UnmapPhysicalMemory(g_context.windowMapping, g_context.window);
    g_context.window = nullptr;
    g_context.windowMapping = nullptr;
    ReleaseBuffer(g_context.dataBuffer);
    ReleaseBuffer(g_context.requestBlock);
}

const FlashContext &CurrentFlashContext()
{
    return g_context;
}

bool SecureFlashOffered()
{
    if (!g_secureQueried) {
        g_secureQueried = true;
        if (g_secure.ready) {
            uint8_t *answer = g_secure.query.linear;
            FillBytes(answer, 0, QUERY_CLEAR_SIZE);
            RaiseSecureSmi(SECURE_REQ_QUERY, g_secure.query);
            g_secureOffered = answer[0] != 0 && answer[1] != 0;
        }
    }
    return g_secureOffered;
}

bool UploadCapsule(const uint8_t *capsule, uint32_t size)
{
    if (!SecureFlashOffered() || capsule == nullptr || size == 0)
        return false;
    CapsuleLoadRequest *request = reinterpret_cast<CapsuleLoadRequest *>(g_secure.load.linear);
    for (uint32_t i = 0; i < size; i += CHUNK_BUFFER_SIZE) {
        uint32_t length = size - i < CHUNK_BUFFER_SIZE ? size - i : CHUNK_BUFFER_SIZE;
        request->offset = i;
        request->length = length;
        request->status = 1;
        request->chunkBuffer = static_cast<uint64_t>(g_secure.chunk.phys);
        CopyBytes(g_secure.chunk.linear, capsule + i, length);
        RaiseSecureSmi(SECURE_REQ_LOAD, g_secure.load);
        if (request->status != 0)
            return false;
        // The last chunk start below a size near 4 GiB must not wrap.
        if (length < CHUNK_BUFFER_SIZE)
            break;
    }
    return true;
}

bool VerifyCapsule(uint32_t flags, uint32_t size)
{
    if (!SecureFlashOffered() || size == 0)
        return false;
    CapsuleVerifyRequest *request = reinterpret_cast<CapsuleVerifyRequest *>(g_secure.verify.linear);
    FillBytes(request, 0, sizeof *request);
    request->kind = (flags & FLAG_DIRECT_FLASH) ? VERIFY_KIND_DIRECT : VERIFY_KIND_CAPSULE;
    request->selector = VERIFY_SELECTOR;
    request->capsuleSize = size;
    RaiseSecureSmi(SECURE_REQ_VERIFY, g_secure.verify);
    return request->result == 0;
}

void FlashBegin()
{
    if (IsValidationRun())
        return;
    Progress().code = FLASH_REQ_BEGIN;
    Progress().dataBuffer = DataBufferAddress();
    RaiseFlashSmi(FLASH_REQ_BEGIN);
    NotifyProgress();
}

void FlashClearNv()
{
    if (IsValidationRun())
        return;
    static const char CLEAR_NV[8] = "ClearNV";
    CopyBytes(g_context.dataBuffer.linear, CLEAR_NV, sizeof CLEAR_NV);
    FillRequest(0, 0, 0);
    RaiseFlashSmi(FLASH_REQ_CLEAR_NV);
}

void FlashErase(uint32_t offset, uint32_t length)
{
    if (IsValidationRun())
        return;
    Progress().offset = offset;
    Progress().length = length;
    Progress().code = FLASH_REQ_ERASE;
    NotifyProgress();
    FillRequest(0, offset, length);
    OutByte(FLASH_REQUEST_PORT, FLASH_REQ_ERASE);
    RaiseFlashSmi(FLASH_REQ_ERASE);
    if (Request()->status != 0)
        OutByte(POST_CODE_PORT, POST_ERASE_FAILED);
}

void FlashWrite(uint32_t offset, uint32_t length, const uint8_t *source, uint32_t requestFlags)
{
    if (IsValidationRun()) {
        ZLFX_block_count++;
        return;
    }
    ZLFX_block_count--;
    // The data buffer holds 128 KiB; a longer request would run past it, so
    // it is not made, and the read-back verification sees the block as
    // still different.
    if (length > FLASH_DATA_BUFFER_SIZE)
        return;
    Progress().offset = offset;
    Progress().length = length;
    Progress().checksum = CopyWithChecksum(g_context.dataBuffer.linear, source, length);
    Progress().code = FLASH_REQ_WRITE;
    NotifyProgress();
    FillRequest(requestFlags, offset, length);
    OutByte(FLASH_REQUEST_PORT, FLASH_REQ_WRITE);
    RaiseFlashSmi(FLASH_REQ_WRITE);
    if (Request()->status != 0)
        OutByte(POST_CODE_PORT, POST_WRITE_FAILED);
}

void FlashEnd()
{
    // The BIOS reads this CMOS byte at boot as the state of an interrupted
    // flash; every run, validation included, leaves it clear.
    OutByte(CMOS_INDEX_PORT, CMOS_FLASH_STATE);
    OutByte(CMOS_DATA_PORT, 0);
    if (IsValidationRun())
        return;
    Progress().code = FLASH_REQ_END;
    Progress().dataBuffer = DataBufferAddress();
    NotifyProgress();
    RaiseFlashSmi(FLASH_REQ_END);
}

namespace {

// The variable service's buffers, set up for one request.
struct VariableService {
    Discovery knvb;
    PhysBuffer request;
    PhysBuffer parameters;
    PhysBuffer name;
    PhysBuffer data;
};

void ReleaseVariableService(VariableService &s)
{
    ReleaseBuffer(s.data);
    ReleaseBuffer(s.name);
    ReleaseBuffer(s.parameters);
    ReleaseBuffer(s.request);
    ReleaseDiscovery(s.knvb);
}

bool SetUpVariableService(VariableService &s)
{
    DiscoverDescriptor(s.knvb, "KNVB", KNVB_DESCRIPTOR_SIZE);
    const Discovery &d = s.knvb;
    // A partly made discovery without a descriptor still holds its FADT page
    // and DSDT mappings; they go with the rest in the release.
    return AcquireBuffer(s.request, d, KNVB_VARIABLE_REQUEST, VARIABLE_REQUEST_SIZE) &&
           AcquireBuffer(s.parameters, d, KNVB_VARIABLE_PARAMETERS, VARIABLE_PARAMETERS_SIZE) &&
           AcquireBuffer(s.name, d, KNVB_NAME_BUFFER, VARIABLE_NAME_BUFFER_SIZE) &&
           AcquireBuffer(s.data, d, KNVB_DATA_BUFFER, VARIABLE_DATA_BUFFER_SIZE);
}

uint64_t StatusFromError(uint8_t error)
{
    static const struct {
        uint8_t error;
        uint64_t status;
    } ERRORS[] = {
        {0x82, EFI_INVALID_PARAMETER}, {0x85, EFI_BUFFER_TOO_SMALL}, {0x86, EFI_UNSUPPORTED},
        {0x87, EFI_DEVICE_ERROR},      {0x8E, EFI_NOT_FOUND},
    };
    for (const auto &e : ERRORS) {
        if (e.error == error)
            return e.status;
    }
    return EFI_ABORTED;
}

uint64_t RequestVariable(VariableService &s, const char16_t *name, const EfiGuid *guid, uint32_t attributes,
                         uintptr_t size, const void *data)
{
    if (name == nullptr || guid == nullptr || data == nullptr)
        return EFI_INVALID_PARAMETER;
    // The BIOS would store size bytes of which only the copied ones are the
    // caller's; a larger variable is refused, as SetVariable refuses a size
    // above its maximum.
    if (size > VARIABLE_DATA_LIMIT)
        return EFI_INVALID_PARAMETER;

    // A longer name is cut to what the buffer holds, its last unit replaced
    // by the terminator. The buffer sits wherever the descriptor puts it, at
    // any byte: it is written through the byte routines only.
    uint32_t units = 1;
    while (units < VARIABLE_NAME_UNITS && name[units - 1] != 0)
        units++;
    CopyBytes(s.name.linear, name, units * 2);
    FillBytes(s.name.linear + (units - 1) * 2, 0, 2);

    VariableParameters *parameters = reinterpret_cast<VariableParameters *>(s.parameters.linear);
    CopyBytes(parameters->guid, guid->bytes, sizeof parameters->guid);
    parameters->name = static_cast<uint32_t>(s.name.phys);
    parameters->attributes = attributes;
    parameters->dataSize = static_cast<uint32_t>(size);
    parameters->data = static_cast<uint32_t>(s.data.phys);
    CopyBytes(s.data.linear, data, static_cast<uint32_t>(size));

    VariableRequest *request = reinterpret_cast<VariableRequest *>(s.request.linear);
    FillBytes(request, 0, sizeof *request);
    request->parameters = static_cast<uint32_t>(s.parameters.phys);
    request->function = VARIABLE_SET << 8 | VARIABLE_SERVICE_SMI;
    RaiseSmi(VARIABLE_SERVICE_SMI, RegistersFor(REG_VARIABLE_REQUEST, static_cast<uint32_t>(s.request.phys)));

    uint32_t function = request->function;
    if ((function & 0xFF) == VARIABLE_SERVICE_SMI)
        return VARIABLE_NOT_HANDLED;
    if ((request->status & 1) == 0)
        return EFI_SUCCESS;
    return StatusFromError(static_cast<uint8_t>(function >> 8));
}

} // namespace

uint64_t SetFirmwareVariable(const char16_t *name, const EfiGuid *guid, uint32_t attributes, uintptr_t size,
                             const void *data)
{
    VariableService service;
    FillBytes(&service, 0, sizeof service);
    uint64_t status = EFI_OUT_OF_RESOURCES;
    if (SetUpVariableService(service))
        status = RequestVariable(service, name, guid, attributes, size, data);
    ReleaseVariableService(service);
    return status;
}

// 4034591C-48EA-4CDC-864F-E7CB61CFD0F2, in its in-memory byte order.
const EfiGuid FTM_ACTIVE_FLAG_GUID = {
    {0x1C, 0x59, 0x34, 0x40, 0xEA, 0x48, 0xDC, 0x4C, 0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2}};

void SetFtmActiveFlag()
{
    static const uint8_t ACTIVE = 1;
    SetFirmwareVariable(u"FTMActiveFlag", &FTM_ACTIVE_FLAG_GUID, EFI_VARIABLE_NV_BS_RT, sizeof ACTIVE,
                        &ACTIVE);
}
