// The exported data block. The flashing tool finds each entry by name; the
// entries also keep this order in the library's data section (the build
// compiles this file without top-level reordering and keeps zero-initialised
// entries out of .bss). Both builds come from this source and differ only in
// the minor version and the build date.

#include "flash/records.h"

#if UINTPTR_MAX > 0xFFFFFFFFu
#define ZLFX_MINOR_VERSION "12"
#define ZLFX_BUILD_DATE "02/27/2023"
#else
#define ZLFX_MINOR_VERSION "02"
#define ZLFX_BUILD_DATE "01/30/2023"
#endif

extern "C" {
ZL_EXPORT char ZLFX_mb[ZLFX_MB_SIZE] = "MXR-STUDIO-K580-ULTRA-NET";
ZL_EXPORT char ZLFX_customer[ZLFX_CUSTOMER_SIZE] = "ZELK";
ZL_EXPORT char ZLFX_major_version[ZLFX_VERSION_SIZE] = "08";
ZL_EXPORT char ZLFX_minor_version[ZLFX_VERSION_SIZE] = ZLFX_MINOR_VERSION;
ZL_EXPORT uint32_t ZLFX_flash_size = FLASH_SIZE;
ZL_EXPORT char ZLFX_date[ZLFX_DATE_SIZE] = ZLFX_BUILD_DATE;
// The tool sets its identifier before each call; until then no caller is known.
ZL_EXPORT uint32_t ZLFX_caller_id = 0xFFFFFFFF;
ZL_EXPORT char ZLFX_Model_String[ZLFX_MODEL_STRING_SIZE] = "MXR STUDIO K580-ULTRA NET";
ZL_EXPORT uint32_t ZLFX_systemflag = 6;
// The board's ACPI power-management I/O base and its S5 sleep type.
ZL_EXPORT uint32_t ZLFX_pmbase = 0x1800;
ZL_EXPORT uint32_t ZLFX_A_S5_Pkg = 7;
ZL_EXPORT uint32_t ZLFX_logo = 1;
ZL_EXPORT uint8_t ZLFX_product = 0;
ZL_EXPORT uint32_t ZLFX_boot_block_version = 0;
ZL_EXPORT uint32_t ZLFX_hardware_compatible_version = 0;
ZL_EXPORT uint32_t ZLFX_block_count = 0;
ZL_EXPORT char ZLFX_message[ZLFX_MESSAGE_SIZE] = "";
}
