// The flash DLL as a flashing tool loads it under Windows: it loads without
// an entry routine beside ZLIO.dll, and its data block is found by name with
// its initial values.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct Entry {
    const char *name;
    size_t size;
    const char *text; // null for an integer
    uint32_t value;
};

TEST(FlashDataScenario, DataBlockIsFoundByNameWithItsInitialValues)
{
    HMODULE library = LoadLibraryA(ZL_FLASH_DLL);
    ASSERT_NE(library, nullptr) << "LoadLibrary failed with error " << GetLastError();
    const bool is64 = sizeof(void *) == 8;
    const Entry entries[] = {
        {"ZLFX_mb", 26, "MXR-STUDIO-K580-ULTRA-NET", 0},
        {"ZLFX_customer", 5, "ZELK", 0},
        {"ZLFX_major_version", 3, "08", 0},
        {"ZLFX_minor_version", 3, is64 ? "12" : "02", 0},
        {"ZLFX_flash_size", 4, nullptr, 0x01000000},
        {"ZLFX_date", 11, is64 ? "02/27/2023" : "01/30/2023", 0},
        {"ZLFX_caller_id", 4, nullptr, 0xFFFFFFFF},
        {"ZLFX_Model_String", 26, "MXR STUDIO K580-ULTRA NET", 0},
        {"ZLFX_systemflag", 4, nullptr, 6},
        {"ZLFX_pmbase", 4, nullptr, 0x1800},
        {"ZLFX_A_S5_Pkg", 4, nullptr, 7},
        {"ZLFX_logo", 4, nullptr, 1},
        {"ZLFX_product", 1, nullptr, 0},
        {"ZLFX_boot_block_version", 4, nullptr, 0},
        {"ZLFX_hardware_compatible_version", 4, nullptr, 0},
        {"ZLFX_block_count", 4, nullptr, 0},
        {"ZLFX_message", 128, "", 0},
    };
    const uint8_t *previousEnd = nullptr;
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.name);
        auto *p = reinterpret_cast<const uint8_t *>(GetProcAddress(library, e.name));
        ASSERT_NE(p, nullptr);
        if (e.text != nullptr) {
            std::string expected(e.size, '\0');
            std::memcpy(expected.data(), e.text, std::strlen(e.text));
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(p), e.size), expected);
        } else {
            uint32_t value = 0;
            std::memcpy(&value, p, e.size);
            EXPECT_EQ(value, e.value);
        }
        // The block keeps its order in the data section.
        if (previousEnd != nullptr) {
            EXPECT_GE(p, previousEnd);
        }
        previousEnd = p + e.size;
    }
    FreeLibrary(library);
}

} // namespace
