// The BIOS update library's result codes: the library's name of each and what it means, for the
// tools' reports (zlflash, zlbench).
#pragma once

#include <cstdint>
#include <string_view>

namespace FlashResults {

// Both texts are string literals, so the pointers, and the views made from them below, stay valid
// for the whole run of the program.
struct Meaning {
    uint32_t code;
    const char *name; // the library's name of the code
    const char *text;
};

// Codes are matched as whole values, not as bit flags: 0x80000005 is an entry of its own, not
// 0x80000001 together with 0x80000004. The order of the entries does not matter while each code
// appears once; of two equal codes the first would win.
inline constexpr Meaning kMeanings[] = {
    {0x00000000, "FLASH_OK", "success"},
    {0x80000001, "FLASH_ERR_PROJECT_CODE", "the installed firmware's project code differs"},
    {0x80000002, "FLASH_ERR_MODEL", "the installed firmware's model identifier differs"},
    {0x80000004, "FLASH_ERR_CUSTOMER", "the installed firmware's customer differs"},
    {0x80000005, "FLASH_ERR_OUTDATED", "the installed firmware forbids the update"},
    {0x80000009, "FLASH_ERR_VOLUME_INVALID", "partial update refused: an installed volume is not valid"},
    {0x80000010, "FLASH_ERR_NO_VERSION_BLOCK", "no version block in the installed FV_BB"},
    {0x80000021, "FLASH_ERR_FLASH_WINDOW", "flash window not mapped, or read-back buffer under 16 MiB"},
    {0x80000022, "FLASH_ERR_CALLER", "caller not accepted for validation"},
    {0x80000023, "FLASH_ERR_SECURE_BUFFERS", "secure-flash buffers not set up"},
    {0x80000024, "FLASH_ERR_NO_DATA_BUFFER", "no flash data buffer"},
    {0x80000025, "FLASH_ERR_NO_REQUEST_BLOCK", "no flash request block"},
    {0x80000026, "FLASH_ERR_MAP_DATA_BUFFER", "flash data buffer not mapped"},
    {0x80000027, "FLASH_ERR_MAP_REQUEST_BLOCK", "flash request block not mapped"},
    {0x80000030, "FLASH_ERR_FLASH_VERIFY", "a flash block did not take its data"},
    {0x80000031, "FLASH_ERR_BOARD_DATA_LOST",
     "updated, but board data an interrupted update had erased could not be carried over"},
    {0x80001000, "FLASH_ERR_NOT_CAPSULE", "not a capsule of the expected kind"},
    {0x80001001, "FLASH_ERR_UPLOAD", "wrong capsule size, or the BIOS refused the upload"},
    {0x80001002, "FLASH_ERR_VERIFY",
     "no secure-flash service, the BIOS refused the verification, or the capsule is not the one "
     "the check uploaded"},
    {0x80001004, "FLASH_ERR_BACKUP_POLICY", "read-back refused by the BIOS's security policy"},
};

// Scans the table from the top. The pointer returned leads into the static table, so nobody frees
// it, and it is null for a code the table does not list.
inline const Meaning *find(uint32_t result)
{
    for (const Meaning &m : kMeanings) {
        if (m.code == result)
            return &m;
    }
    return nullptr;
}

// What the code means, or "unknown result code".
inline std::string_view meaning(uint32_t result)
{
    // A code without an entry, such as 0x80000003, takes the fallback text, so a report can be
    // printed for any value.
    const Meaning *m = find(result);
    return m != nullptr ? m->text : "unknown result code";
}

// The library's name of the code ("FLASH_ERR_VERIFY"), or "unknown".
inline std::string_view name(uint32_t result)
{
    // The fallback keeps this a non-null string, which the JSON report relies on for its result
    // names.
    const Meaning *m = find(result);
    return m != nullptr ? m->name : "unknown";
}

} // namespace FlashResults
