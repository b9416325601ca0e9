// The exported data block of the built library, read by name from the shared
// object the way a flashing tool finds it.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Export {
    const char *name;
    size_t size;      // bytes of the entry
    std::string text; // a NUL-terminated text, or
    uint32_t value;   // an integer of `size` bytes
    bool isText;
};

Export text(const char *name, size_t size, const char *value)
{
    return {name, size, value, 0, true};
}
Export number(const char *name, size_t size, uint32_t value)
{
    return {name, size, "", value, false};
}

// The data block in the order the library's data section keeps it. The two
// builds differ only in the minor version and the date.
std::vector<Export> expectedBlock()
{
    const bool is64 = sizeof(void *) == 8;
    return {
        text("ZLFX_mb", 26, "MXR-STUDIO-K580-ULTRA-NET"),
        text("ZLFX_customer", 5, "ZELK"),
        text("ZLFX_major_version", 3, "08"),
        text("ZLFX_minor_version", 3, is64 ? "12" : "02"),
        number("ZLFX_flash_size", 4, 0x01000000),
        text("ZLFX_date", 11, is64 ? "02/27/2023" : "01/30/2023"),
        number("ZLFX_caller_id", 4, 0xFFFFFFFF),
        text("ZLFX_Model_String", 26, "MXR STUDIO K580-ULTRA NET"),
        number("ZLFX_systemflag", 4, 6),
        number("ZLFX_pmbase", 4, 0x1800),
        number("ZLFX_A_S5_Pkg", 4, 7),
        number("ZLFX_logo", 4, 1),
        number("ZLFX_product", 1, 0),
        number("ZLFX_boot_block_version", 4, 0),
        number("ZLFX_hardware_compatible_version", 4, 0),
        number("ZLFX_block_count", 4, 0),
        text("ZLFX_message", 128, ""),
    };
}

class ExportedData : public testing::Test {
  protected:
    void SetUp() override
    {
        library_ = dlopen(ZL_FLASH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
    }
    void TearDown() override
    {
        if (library_ != nullptr)
            dlclose(library_);
    }
    void *library_ = nullptr;
};

TEST_F(ExportedData, EachEntryHasItsInitialValue)
{
    for (const Export &e : expectedBlock()) {
        SCOPED_TRACE(e.name);
        auto *p = static_cast<const uint8_t *>(dlsym(library_, e.name));
        ASSERT_NE(p, nullptr);
        if (e.isText) {
            // The text fills the entry up to its terminator, the rest is zero.
            std::vector<uint8_t> expected(e.size, 0);
            std::memcpy(expected.data(), e.text.data(), e.text.size());
            EXPECT_EQ(std::vector<uint8_t>(p, p + e.size), expected);
        } else {
            uint32_t value = 0;
            std::memcpy(&value, p, e.size);
            EXPECT_EQ(value, e.value);
        }
    }
}

TEST_F(ExportedData, EntriesFollowEachOtherInTheDeclaredOrder)
{
    const uint8_t *previousEnd = nullptr;
    const char *previous = "";
    for (const Export &e : expectedBlock()) {
        auto *p = static_cast<const uint8_t *>(dlsym(library_, e.name));
        ASSERT_NE(p, nullptr) << e.name;
        if (previousEnd != nullptr) {
            EXPECT_GE(p, previousEnd) << e.name << " lies before the end of " << previous;
            // Only alignment padding between neighbours: the block is one run of the data section.
            EXPECT_LT(p - previousEnd, 64) << e.name << " is far from " << previous;
        }
        previousEnd = p + e.size;
        previous = e.name;
    }
}

// The tool writes its caller identifier and reads the library's texts: the
// data is writable.
TEST_F(ExportedData, ToolCanWriteTheCallerIdentifier)
{
    auto *caller = static_cast<uint32_t *>(dlsym(library_, "ZLFX_caller_id"));
    ASSERT_NE(caller, nullptr);
    *caller = 0x2E01;
    EXPECT_EQ(*static_cast<uint32_t *>(dlsym(library_, "ZLFX_caller_id")), 0x2E01u);
}

} // namespace
