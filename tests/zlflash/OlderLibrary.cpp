// An older BIOS update library, as a flashing tool may still meet one: the whole exported data
// block and the validation functions, but neither ZLFX_update_bios_firmware nor
// ZLFX_get_bios_image. The tool must refuse the commands that need those before making any call.
#include <stdint.h>

#include "zl/abi.h"

extern "C" {
ZL_EXPORT char ZLFX_mb[26] = "MXR-STUDIO-K580-ULTRA-NET";
ZL_EXPORT char ZLFX_customer[5] = "ZELK";
ZL_EXPORT char ZLFX_major_version[3] = "07";
ZL_EXPORT char ZLFX_minor_version[3] = "01";
ZL_EXPORT uint32_t ZLFX_flash_size = 0x01000000;
ZL_EXPORT char ZLFX_date[11] = "06/01/2021";
ZL_EXPORT uint32_t ZLFX_caller_id = 0xFFFFFFFF;
ZL_EXPORT char ZLFX_Model_String[26] = "MXR STUDIO K580-ULTRA NET";
ZL_EXPORT uint32_t ZLFX_systemflag = 6;
ZL_EXPORT uint32_t ZLFX_pmbase = 0x1800;
ZL_EXPORT uint32_t ZLFX_A_S5_Pkg = 7;
ZL_EXPORT uint32_t ZLFX_logo = 1;
ZL_EXPORT uint8_t ZLFX_product = 0;
ZL_EXPORT uint32_t ZLFX_boot_block_version = 0;
ZL_EXPORT uint32_t ZLFX_hardware_compatible_version = 0;
ZL_EXPORT uint32_t ZLFX_block_count = 0;
ZL_EXPORT char ZLFX_message[128] = "";

ZL_EXPORT uint32_t CDECL ZLFX_check_bios_sw_version(void)
{
    return 1;
}

// An older library admitted no caller at all.
ZL_EXPORT uint32_t CDECL ZLFX_check_bios_image(uint8_t *, uintptr_t, uint32_t)
{
    return 0x80000022;
}
}
