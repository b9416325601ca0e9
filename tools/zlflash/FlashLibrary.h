// The BIOS update library (zlflash32 or zlflash64) loaded the way the flashing tool loads it: every
// exported name is looked up when the library is loaded, and a command that needs an export the
// library does not have (an older library) is refused with its name before any call is made.
#pragma once

#include "zl/abi.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zlflash {

class FlashLibrary {
  public:
    using SwVersionFunction = uint32_t(CDECL *)(void);
    using ImageFunction = uint32_t(CDECL *)(uint8_t *image, uintptr_t callback, uint32_t flags);
    using ReadBackFunction = uint32_t(CDECL *)(uint8_t *buffer, uint32_t *size);

    // An entry of the exported data block: a NUL-terminated text in a buffer of `size` bytes, or an
    // unsigned number of `size` bytes.
    struct DataEntry {
        const char *name;
        bool text;
        std::size_t size;
    };
    static const std::vector<DataEntry> &dataEntries();
    static const std::vector<const char *> &functionNames();

    // The library of this program's width: bits 32 or 64 of the program itself.
    static unsigned ownWidth() { return unsigned(sizeof(void *) * 8); }

    // `choice` "32" or "64" loads the library of that width beside the executable (only this
    // program's own width can be loaded into it); any other text is a library file; empty is this
    // program's own. ToolError when it cannot be loaded.
    static FlashLibrary load(const std::string &choice);

    const std::string &name() const { return name_; }
    const std::string &path() const { return path_; }

    // The address of an export, or null when the library does not have it.
    void *find(const char *name) const;
    // The address of an export; ToolError "the library has no NAME" when it does not have it.
    void *require(const char *name) const;

    // The value of a data entry as the library holds it now (text up to its NUL, within its
    // size), or null when the library does not export it.
    std::optional<std::string> text(const DataEntry &entry) const;
    std::optional<uint32_t> number(const DataEntry &entry) const;

    // The exported state the calls use; ToolError when the library lacks the entry.
    void setCallerId(uint32_t callerId) const;
    uint32_t blockCount() const;
    const volatile uint32_t *blockCountAddress() const;
    std::string message() const;

  private:
    FlashLibrary(std::string name, std::string path, void *module);

    std::string name_;
    std::string path_;
    void *module_;
    std::vector<std::pair<std::string, void *>> exports_;
};

// The platform's part (FlashLibraryLinux.cpp, FlashLibraryWindows.cpp).
namespace FlashModule {

// The library of `bits` beside the running executable.
std::string besideExecutable(unsigned bits);
// Loads the library and prepares it to run over the simulated board; ToolError when it cannot.
void *open(const std::string &path);
void *symbol(void *module, const char *name);
// How another width is reached from the project's entry script.
const char *entryCommand();

} // namespace FlashModule

} // namespace zlflash
