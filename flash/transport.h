// The library's way to the flash: it never touches the flash controller but
// asks the BIOS through software SMIs. The BIOS publishes two descriptors in
// its DSDT (KFLH for the flash and secure-flash buffers, KNVB for the
// variable service); requests go into physical buffers and the request code
// is written to the SMI command port. Every SMI is synchronous: the port
// write returns when the BIOS has handled it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zl/zlio.h"

// The SMI command port is built in, not read from the FADT.
constexpr uint16_t SMI_COMMAND_PORT = 0xB2;

constexpr uint8_t SECURE_REQ_LOAD = 0x1D;
constexpr uint8_t SECURE_REQ_QUERY = 0x1E;
constexpr uint8_t SECURE_REQ_VERIFY = 0x1F;
constexpr uint8_t FLASH_REQ_BEGIN = 0x20;
constexpr uint8_t FLASH_REQ_CLEAR_NV = 0x21;
constexpr uint8_t FLASH_REQ_ERASE = 0x22;
constexpr uint8_t FLASH_REQ_WRITE = 0x23;
constexpr uint8_t FLASH_REQ_END = 0x24;
constexpr uint8_t VARIABLE_SERVICE_SMI = 0xEF;

// Where each family puts its buffer's address among the seven register
// values of SetPortValReg.
constexpr uint32_t REG_BUFFER_LOW = 1;
constexpr uint32_t REG_BUFFER_HIGH = 2;
constexpr uint32_t REG_VARIABLE_REQUEST = 4;

// Ports the flash requests write besides the SMI command port: the request
// code goes to port 0xE0 before an erase or write SMI, and a request the
// BIOS reports as failed leaves a POST code.
constexpr uint16_t FLASH_REQUEST_PORT = 0xE0;
constexpr uint16_t POST_CODE_PORT = 0x80;
constexpr uint8_t POST_ERASE_FAILED = 0xCC;
constexpr uint8_t POST_WRITE_FAILED = 0xDD;
// The CMOS byte the end request clears in every run.
constexpr uint16_t CMOS_INDEX_PORT = 0x70;
constexpr uint16_t CMOS_DATA_PORT = 0x71;
constexpr uint8_t CMOS_FLASH_STATE = 0x78;

// The flash window: the whole 16 MiB part below 4 GiB, so that a window
// offset is a flash offset.
constexpr PHYS FLASH_WINDOW_BASE = 0xFF000000;
constexpr uint32_t FLASH_WINDOW_SIZE = 0x1000000;

// Buffer sizes, for buffers taken from a descriptor and allocated alike.
constexpr uint32_t FLASH_DATA_BUFFER_SIZE = 0x20000;
constexpr uint32_t FLASH_REQUEST_BLOCK_SIZE = 17;
constexpr uint32_t QUERY_BUFFER_SIZE = 512;
constexpr uint32_t LOAD_BUFFER_SIZE = 256;
constexpr uint32_t CHUNK_BUFFER_SIZE = 0x10000;
constexpr uint32_t VERIFY_BUFFER_SIZE = 256;
constexpr uint32_t VARIABLE_REQUEST_SIZE = 128;
constexpr uint32_t VARIABLE_PARAMETERS_SIZE = 128;
constexpr uint32_t VARIABLE_NAME_BUFFER_SIZE = 512;
constexpr uint32_t VARIABLE_DATA_BUFFER_SIZE = 0x20000;

// The descriptors: 32-bit physical addresses of the BIOS's buffers, after
// eight bytes the library does not read.
constexpr uint32_t KFLH_DESCRIPTOR_SIZE = 32;
constexpr uint32_t KFLH_DATA_BUFFER = 8;
constexpr uint32_t KFLH_REQUEST_BLOCK = 12;
constexpr uint32_t KFLH_QUERY_BUFFER = 16;
constexpr uint32_t KFLH_LOAD_BUFFER = 20;
constexpr uint32_t KFLH_CHUNK_BUFFER = 24;
constexpr uint32_t KFLH_VERIFY_BUFFER = 28;
constexpr uint32_t KNVB_DESCRIPTOR_SIZE = 24;
constexpr uint32_t KNVB_VARIABLE_REQUEST = 8;
constexpr uint32_t KNVB_VARIABLE_PARAMETERS = 12;
constexpr uint32_t KNVB_NAME_BUFFER = 16;
constexpr uint32_t KNVB_DATA_BUFFER = 20;

// The request flags of a write while the merged SICF block is written.
constexpr uint32_t FLASH_REQUEST_SICF = 0x80000000;

#pragma pack(push, 1)
struct FlashRequestBlock {
    uint32_t dataBuffer;
    uint32_t flags;
    uint32_t offset;
    uint32_t length;
    uint8_t status; // from the BIOS: 0 = done
};

struct CapsuleLoadRequest {
    uint64_t chunkBuffer;
    uint32_t offset;
    uint32_t length;
    uint8_t status; // 1 from the library, 0 from the BIOS when it took the chunk
};

struct CapsuleVerifyRequest {
    uint8_t kind;
    uint32_t selector; // always 7
    uint8_t reserved1[16];
    uint32_t capsuleSize;
    uint8_t reserved2[4];
    uint8_t result; // from the BIOS: 0 = verified
    uint8_t reserved3[4];
};

// The register image of a variable-service request; only the first 48 bytes
// of the 128-byte block are the library's.
struct VariableRequest {
    uint32_t function; // bits 0-7 0xEF, bits 8-15 the function; the BIOS leaves its error code there
    uint32_t parameters;
    uint32_t reserved1[4];
    uint32_t status; // bit 0 set by the BIOS when the request failed
    uint32_t reserved2[5];
};

struct VariableParameters {
    uint8_t guid[16];
    uint32_t name;
    uint32_t attributes;
    uint32_t dataSize;
    uint32_t data;
};
#pragma pack(pop)

static_assert(sizeof(FlashRequestBlock) == FLASH_REQUEST_BLOCK_SIZE, "17-byte flash request block");
static_assert(offsetof(FlashRequestBlock, status) == 16, "status byte after the four words");
static_assert(sizeof(CapsuleLoadRequest) == 17, "17-byte capsule load request");
static_assert(offsetof(CapsuleLoadRequest, offset) == 8 && offsetof(CapsuleLoadRequest, status) == 16,
              "load request layout");
static_assert(sizeof(CapsuleVerifyRequest) == 34, "34-byte capsule verify request");
static_assert(offsetof(CapsuleVerifyRequest, selector) == 1 &&
                  offsetof(CapsuleVerifyRequest, capsuleSize) == 21 &&
                  offsetof(CapsuleVerifyRequest, result) == 29,
              "verify request layout");
static_assert(sizeof(VariableRequest) == 48 && offsetof(VariableRequest, status) == 24,
              "variable request register image");
static_assert(sizeof(VariableParameters) == 32 && offsetof(VariableParameters, data) == 28,
              "variable parameters layout");

constexpr uint32_t VERIFY_SELECTOR = 7;
constexpr uint32_t QUERY_CLEAR_SIZE = 259;
constexpr uint32_t VARIABLE_SET = 3;
// UTF-16 units of a name, its terminator included, that the 512-byte name
// buffer holds.
constexpr uint32_t VARIABLE_NAME_UNITS = VARIABLE_NAME_BUFFER_SIZE / 2;
// The most data one request carries; the rest of the data buffer is the BIOS's.
constexpr uint32_t VARIABLE_DATA_LIMIT = 0x1A000;

// A physical buffer the library uses: taken from a descriptor or allocated,
// and mapped for its listed size.
struct PhysBuffer {
    PHYS phys;
    bool allocated; // by the library, which frees it; not when a descriptor named it
    HANDLE allocation;
    HANDLE mapping;
    uint8_t *linear;
};

// One call's flash context: the flash window and the per-call data buffer
// and request block, and whether those two came from the KFLH descriptor.
struct FlashContext {
    HANDLE windowMapping;
    uint8_t *window;
    PhysBuffer dataBuffer;
    PhysBuffer requestBlock;
    bool fromDescriptor;
};

// Opens the context of an exported call: 0, or the result code of the step
// that failed (with "Driver shell error." in ZLFX_message and everything the
// earlier steps acquired released). The first successful open of the process
// also sets up the secure-flash buffers, which are kept.
uint32_t OpenFlashContext();
// Unmaps what the context mapped and frees the buffers it allocated.
void CloseFlashContext();
const FlashContext &CurrentFlashContext();

// Whether the BIOS offers secure flash; asked once per process (false, and
// cached so, when the secure-flash buffers are not set up).
bool SecureFlashOffered();
// Hands the capsule to the BIOS in 64 KiB pieces; false when secure flash is
// not offered, there is no capsule, or the BIOS refused a piece.
bool UploadCapsule(const uint8_t *capsule, uint32_t size);
// Asks the BIOS to verify the uploaded capsule: kind 4 when flags has
// FLAG_DIRECT_FLASH, else kind 2.
bool VerifyCapsule(uint32_t flags, uint32_t size);

// CMOS bytes through index port 0x70 and data port 0x71.
void WriteCmos(uint8_t index, uint8_t value);
uint8_t ReadCmos(uint8_t index);

// The flash requests, between OpenFlashContext and CloseFlashContext. In a
// validation run only the end request's CMOS write and the write request's
// block count remain. Erase and write report nothing: a request the BIOS
// failed leaves its POST code, and the read-back verification finds it.
void FlashBegin();
void FlashClearNv();
void FlashErase(uint32_t offset, uint32_t length);
void FlashWrite(uint32_t offset, uint32_t length, const uint8_t *source, uint32_t requestFlags);
void FlashEnd();

// UEFI status codes of the variable service (64 bits wide in both builds).
constexpr uint64_t EFI_SUCCESS = 0;
constexpr uint64_t EFI_ERROR_BIT = 0x8000000000000000ull;
constexpr uint64_t EFI_INVALID_PARAMETER = EFI_ERROR_BIT | 2;
constexpr uint64_t EFI_UNSUPPORTED = EFI_ERROR_BIT | 3;
constexpr uint64_t EFI_BUFFER_TOO_SMALL = EFI_ERROR_BIT | 5;
constexpr uint64_t EFI_DEVICE_ERROR = EFI_ERROR_BIT | 7;
constexpr uint64_t EFI_OUT_OF_RESOURCES = EFI_ERROR_BIT | 9;
constexpr uint64_t EFI_NOT_FOUND = EFI_ERROR_BIT | 14;
constexpr uint64_t EFI_ABORTED = EFI_ERROR_BIT | 21;
// The BIOS left the request untouched: no handler took it.
constexpr uint64_t VARIABLE_NOT_HANDLED = ~0ull;

struct EfiGuid {
    uint8_t bytes[16];
};

// Sets a UEFI variable through the BIOS's variable service; the service's
// buffers are set up for this one request and released after it.
uint64_t SetFirmwareVariable(const char16_t *name, const EfiGuid *guid, uint32_t attributes, uintptr_t size,
                             const void *data);

// "FTMActiveFlag" = 1, set after a successful update that asked for it.
constexpr uint32_t EFI_VARIABLE_NV_BS_RT = 7;
extern const EfiGuid FTM_ACTIVE_FLAG_GUID;
void SetFtmActiveFlag();
