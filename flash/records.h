// The state the firmware update library shares with the flashing tool: the
// exported data block, the flags word of an update or validation call, the
// caller identifier and its classes, and the result codes.
#pragma once

#include <stdint.h>

#include "zl/abi.h"
#include "zl/zlio.h"

// The exported data block, in the order it has in the library's data section
// (exports.cpp). The library reads only ZLFX_caller_id and writes only
// ZLFX_block_count and ZLFX_message; the rest are constants for the tool.
constexpr uint32_t ZLFX_MB_SIZE = 26;
constexpr uint32_t ZLFX_CUSTOMER_SIZE = 5;
constexpr uint32_t ZLFX_VERSION_SIZE = 3;
constexpr uint32_t ZLFX_DATE_SIZE = 11;
constexpr uint32_t ZLFX_MODEL_STRING_SIZE = 26;
constexpr uint32_t ZLFX_MESSAGE_SIZE = 128;

extern "C" {
ZL_EXPORT extern char ZLFX_mb[ZLFX_MB_SIZE];
ZL_EXPORT extern char ZLFX_customer[ZLFX_CUSTOMER_SIZE];
ZL_EXPORT extern char ZLFX_major_version[ZLFX_VERSION_SIZE];
ZL_EXPORT extern char ZLFX_minor_version[ZLFX_VERSION_SIZE];
ZL_EXPORT extern uint32_t ZLFX_flash_size;
ZL_EXPORT extern char ZLFX_date[ZLFX_DATE_SIZE];
ZL_EXPORT extern uint32_t ZLFX_caller_id;
ZL_EXPORT extern char ZLFX_Model_String[ZLFX_MODEL_STRING_SIZE];
ZL_EXPORT extern uint32_t ZLFX_systemflag;
ZL_EXPORT extern uint32_t ZLFX_pmbase;
ZL_EXPORT extern uint32_t ZLFX_A_S5_Pkg;
ZL_EXPORT extern uint32_t ZLFX_logo;
ZL_EXPORT extern uint8_t ZLFX_product;
ZL_EXPORT extern uint32_t ZLFX_boot_block_version;
ZL_EXPORT extern uint32_t ZLFX_hardware_compatible_version;
ZL_EXPORT extern uint32_t ZLFX_block_count;
ZL_EXPORT extern char ZLFX_message[ZLFX_MESSAGE_SIZE];
}

// The 16 MiB SPI flash part the library handles.
constexpr uint32_t FLASH_SIZE = 0x01000000;

// The flags word of ZLFX_update_bios_firmware (and of ZLFX_check_bios_image,
// which adds FLAG_VALIDATE_ONLY). Bits not listed are ignored.
constexpr uint32_t FLAG_VALIDATE_ONLY = 0x80000000;
constexpr uint32_t FLAG_SKIP_BOARD_CHECK = 0x00000008;
constexpr uint32_t FLAG_DIRECT_FLASH = 0x00000010;
constexpr uint32_t FLAG_PARTIAL = 0x00000100;
constexpr uint32_t FLAG_FV_BACKUP = 0x00000400;
constexpr uint32_t FLAG_CLEAR_NVRAM = 0x00000800;
constexpr uint32_t FLAG_REPLACE_FV_US_MAIN = 0x00001000;
constexpr uint32_t FLAG_SKIP_VOLUME_CHECK = 0x00002000;
constexpr uint32_t FLAG_SET_FTM_ACTIVE = 0x00008000;

// The caller identifier: bits 8-15 of ZLFX_caller_id are the caller's family,
// bits 0-15 its identifier. Direct-flash tools are the family 0x2E; the
// tool's default 0xFFFFFFFF is therefore a capsule caller.
constexpr uint8_t CALLER_FAMILY_DIRECT = 0x2E;
constexpr uint16_t CALLER_CAPSULE_ONLY = 0x2E7F;
constexpr uint16_t VALIDATION_ACCEPT_LIST[] = {0x1101, 0x1102, 0x4A01, 0x7C10};
constexpr uint16_t CALLER_VERIFY_KIND4 = 0x4A01;

constexpr uint16_t CallerIdentifier(uint32_t callerId)
{
    return static_cast<uint16_t>(callerId & 0xFFFF);
}
constexpr uint8_t CallerFamily(uint32_t callerId)
{
    return static_cast<uint8_t>((callerId >> 8) & 0xFF);
}

// A direct caller has the library write the flash for it; FLAG_DIRECT_FLASH
// makes every caller one.
constexpr bool IsDirectCaller(uint32_t callerId, uint32_t flags)
{
    if (flags & FLAG_DIRECT_FLASH)
        return true;
    return CallerFamily(callerId) == CALLER_FAMILY_DIRECT &&
           CallerIdentifier(callerId) != CALLER_CAPSULE_ONLY;
}

// ZLFX_check_bios_image admits the direct family (the capsule-only member
// included) and the accept list.
constexpr bool IsAcceptedForValidation(uint32_t callerId)
{
    if (CallerFamily(callerId) == CALLER_FAMILY_DIRECT)
        return true;
    for (uint16_t accepted : VALIDATION_ACCEPT_LIST) {
        if (CallerIdentifier(callerId) == accepted)
            return true;
    }
    return false;
}

// What the caller's class makes of a call: whether a validation run asks the
// BIOS to verify the uploaded capsule, which verify kind each run uses, and
// whether an update run writes the flash or returns after the verification.
struct CallerPlan {
    bool validationVerifies;
    uint8_t validationVerifyKind;
    uint8_t updateVerifyKind;
    bool updateWritesFlash;
};

constexpr uint8_t VERIFY_KIND_CAPSULE = 2;
constexpr uint8_t VERIFY_KIND_DIRECT = 4;

constexpr CallerPlan PlanForCaller(uint32_t callerId, uint32_t flags)
{
    if (flags & FLAG_DIRECT_FLASH)
        return {true, VERIFY_KIND_DIRECT, VERIFY_KIND_DIRECT, true};
    if (IsDirectCaller(callerId, flags))
        return {true, VERIFY_KIND_CAPSULE, VERIFY_KIND_CAPSULE, true};
    uint8_t updateKind =
        CallerIdentifier(callerId) == CALLER_VERIFY_KIND4 ? VERIFY_KIND_DIRECT : VERIFY_KIND_CAPSULE;
    return {false, 0, updateKind, false};
}

// Results of the exported functions: 0 for success, the top bit set for a
// failure.
constexpr uint32_t FLASH_OK = 0;
constexpr uint32_t FLASH_ERR_PROJECT_CODE = 0x80000001;
constexpr uint32_t FLASH_ERR_MODEL = 0x80000002;
constexpr uint32_t FLASH_ERR_CUSTOMER = 0x80000004;
constexpr uint32_t FLASH_ERR_OUTDATED = 0x80000005;
constexpr uint32_t FLASH_ERR_VOLUME_INVALID = 0x80000009;
constexpr uint32_t FLASH_ERR_NO_VERSION_BLOCK = 0x80000010;
constexpr uint32_t FLASH_ERR_FLASH_WINDOW = 0x80000021;
constexpr uint32_t FLASH_ERR_CALLER = 0x80000022;
constexpr uint32_t FLASH_ERR_SECURE_BUFFERS = 0x80000023;
constexpr uint32_t FLASH_ERR_NO_DATA_BUFFER = 0x80000024;
constexpr uint32_t FLASH_ERR_NO_REQUEST_BLOCK = 0x80000025;
constexpr uint32_t FLASH_ERR_MAP_DATA_BUFFER = 0x80000026;
constexpr uint32_t FLASH_ERR_MAP_REQUEST_BLOCK = 0x80000027;
constexpr uint32_t FLASH_ERR_NOT_CAPSULE = 0x80001000;
constexpr uint32_t FLASH_ERR_UPLOAD = 0x80001001;
constexpr uint32_t FLASH_ERR_VERIFY = 0x80001002;
constexpr uint32_t FLASH_ERR_BACKUP_POLICY = 0x80001004;

// ProgressRecord (zl/zlio.h, since the driver's SEG32_CALLBACK takes it
// by value): the request codes it carries at offset 16.
static_assert(sizeof(ProgressRecord) == 17, "the progress record is 17 bytes, packed");

// The identifiers' constraints: a family that is neither 0 nor the unset
// 0xFF, a capsule-only member inside it, and an accept list outside it whose
// kind-4 member is one of its own.
static_assert(CALLER_FAMILY_DIRECT != 0 && CALLER_FAMILY_DIRECT != 0xFF, "direct family");
static_assert(CallerFamily(CALLER_CAPSULE_ONLY) == CALLER_FAMILY_DIRECT, "capsule-only caller in the family");
static_assert(CallerFamily(VALIDATION_ACCEPT_LIST[0]) != CALLER_FAMILY_DIRECT &&
                  CallerFamily(VALIDATION_ACCEPT_LIST[1]) != CALLER_FAMILY_DIRECT &&
                  CallerFamily(VALIDATION_ACCEPT_LIST[2]) != CALLER_FAMILY_DIRECT &&
                  CallerFamily(VALIDATION_ACCEPT_LIST[3]) != CALLER_FAMILY_DIRECT,
              "accept list outside the direct family");
static_assert(VALIDATION_ACCEPT_LIST[2] == CALLER_VERIFY_KIND4, "kind-4 caller on the accept list");
