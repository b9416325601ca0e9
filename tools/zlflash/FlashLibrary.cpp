/*
 * Loads the update library, resolves a fixed set of export names once and reaches the exported
 * variables through those addresses. load settles the path and has FlashModule open it, then the
 * constructor fills exports_, storing null for a missing name. The accessors go through find, or
 * through require where a missing export must stop the command. Values are read from the library's
 * own memory at the time of the call, so they follow what the library does.
 */
#include "tools/zlflash/FlashLibrary.h"

#include "tools/common/ToolError.h"

#include <fmt/format.h>

#include <cstring>
#include <filesystem>

namespace zlflash {

namespace {

// The sizes bound the reads in text() and number(), so they must fit the library's buffers. A
// numeric entry can have at most 4 bytes, since number() gathers it in a uint32_t.
const std::vector<FlashLibrary::DataEntry> kData = {
    {"ZLFX_mb", true, 26},
    {"ZLFX_customer", true, 5},
    {"ZLFX_major_version", true, 3},
    {"ZLFX_minor_version", true, 3},
    {"ZLFX_flash_size", false, 4},
    {"ZLFX_date", true, 11},
    {"ZLFX_caller_id", false, 4},
    {"ZLFX_Model_String", true, 26},
    {"ZLFX_systemflag", false, 4},
    {"ZLFX_pmbase", false, 4},
    {"ZLFX_A_S5_Pkg", false, 4},
    {"ZLFX_logo", false, 4},
    {"ZLFX_product", false, 1},
    {"ZLFX_boot_block_version", false, 4},
    {"ZLFX_hardware_compatible_version", false, 4},
    {"ZLFX_block_count", false, 4},
    {"ZLFX_message", true, 128},
};

const std::vector<const char *> kFunctions = {
    "ZLFX_check_bios_sw_version",
    "ZLFX_check_bios_image",
    "ZLFX_update_bios_firmware",
    "ZLFX_get_bios_image",
};

constexpr const char *kCallerId = "ZLFX_caller_id";
constexpr const char *kBlockCount = "ZLFX_block_count";
constexpr const char *kMessage = "ZLFX_message";
// Has to agree with the ZLFX_message entry in kData: message() reads by this size, text() by the
// entry's.
constexpr std::size_t kMessageSize = 128;

} // namespace

const std::vector<FlashLibrary::DataEntry> &FlashLibrary::dataEntries()
{
    return kData;
}

const std::vector<const char *> &FlashLibrary::functionNames()
{
    return kFunctions;
}

FlashLibrary FlashLibrary::load(const std::string &choice)
{
    unsigned own = ownWidth();
    std::string path;
    std::string name;
    if (choice.empty() || choice == "32" || choice == "64") {
        unsigned bits = choice.empty() ? own : unsigned(std::stoul(choice));
        // A process cannot load a library of another pointer width, so the mismatch is refused
        // here, before the loader would fail on it.
        if (bits != own)
            throw ToolError(
                fmt::format("this zlflash is a {0}-bit program and loads zlflash{0} only; zlflash{1} "
                            "needs the {1}-bit zlflash ({2} --library {1})",
                            own, bits, FlashModule::entryCommand()));
        path = FlashModule::besideExecutable(bits);
        name = fmt::format("zlflash{}", bits);
    } else {
        path = choice;
        name = std::filesystem::path(choice).filename().string();
        std::error_code error;
        // A directory would fail the regular-file test as well; testing for it first gives it its
        // own message. The error_code overloads keep both tests from throwing filesystem
        // exceptions.
        if (std::filesystem::is_directory(path, error))
            throw ToolError(fmt::format("{}: not a library file: it is a directory", path));
        if (!std::filesystem::is_regular_file(path, error))
            throw ToolError(fmt::format("{}: no such library file", path));
    }
    // The loader searches its own folders for a name without a folder in it; the file meant is the
    // one named from here.
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return FlashLibrary(name, path, FlashModule::open(error ? path : absolute.string()));
}

FlashLibrary::FlashLibrary(std::string name, std::string path, void *module)
    : name_(std::move(name)), path_(std::move(path)), module_(module)
{
    for (const DataEntry &entry : kData)
        exports_.emplace_back(entry.name, FlashModule::symbol(module_, entry.name));
    for (const char *function : kFunctions)
        exports_.emplace_back(function, FlashModule::symbol(module_, function));
}

void *FlashLibrary::find(const char *name) const
{
    // exports_ holds the names from kData and kFunctions only, so another name gives null even
    // when the library exports it.
    for (const auto &[exported, address] : exports_) {
        if (exported == name)
            return address;
    }
    return nullptr;
}

void *FlashLibrary::require(const char *name) const
{
    void *address = find(name);
    if (address == nullptr)
        throw ToolError(fmt::format("the library has no {} ({}): it is older than this tool", name, path_));
    return address;
}

std::optional<std::string> FlashLibrary::text(const DataEntry &entry) const
{
    const auto *address = static_cast<const char *>(find(entry.name));
    if (address == nullptr)
        return std::nullopt;
    // strnlen stops at entry.size, so a text that fills its buffer without a NUL is returned whole
    // and nothing past it is read.
    return std::string(address, strnlen(address, entry.size));
}

std::optional<uint32_t> FlashLibrary::number(const DataEntry &entry) const
{
    const auto *address = static_cast<const uint8_t *>(find(entry.name));
    if (address == nullptr)
        return std::nullopt;
    // The bytes are joined lowest first, so 34 12 00 00 gives 0x1234, and a 1-byte entry is read
    // without touching its neighbours.
    uint32_t value = 0;
    for (std::size_t i = 0; i < entry.size; i++)
        value |= uint32_t(address[i]) << (8 * i);
    return value;
}

// Writes into the library's memory and leaves this object unchanged, hence const. It has to come
// before the library call that is to see the identifier.
void FlashLibrary::setCallerId(uint32_t callerId) const
{
    *static_cast<volatile uint32_t *>(require(kCallerId)) = callerId;
}

uint32_t FlashLibrary::blockCount() const
{
    return *blockCountAddress();
}

// Hands out the live address so that a caller can watch the count change during a library call;
// volatile makes each access a real read.
const volatile uint32_t *FlashLibrary::blockCountAddress() const
{
    return static_cast<const volatile uint32_t *>(require(kBlockCount));
}

std::string FlashLibrary::message() const
{
    const auto *address = static_cast<const char *>(require(kMessage));
    return std::string(address, strnlen(address, kMessageSize));
}

} // namespace zlflash
