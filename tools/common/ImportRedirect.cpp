/*
 * Walks a loaded module's PE headers to its import descriptors and overwrites the address table
 * entries for which the resolver offers a function. The import name table is read in step with the
 * address table, because only the former still tells which function an entry belongs to. Each
 * write lifts the page protection and puts it back. A ToolError part-way leaves the entries
 * already written redirected.
 */
#include "tools/common/ImportRedirect.h"

#include "tools/common/ToolError.h"

#include <fmt/format.h>

#include <cctype>
#include <cstring>

namespace ImportRedirect {

namespace {

bool sameDllName(const char *a, std::string_view b)
{
    // Equal lengths keep the index below within both strings: "KERNEL32" (8) never matches
    // "kernel32.dll" (12), while "KERNEL32.dll" does.
    if (std::strlen(a) != b.size())
        return false;
    // The casts matter: std::tolower is undefined for a negative char.
    for (size_t i = 0; i < b.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void writeEntry(IMAGE_THUNK_DATA *entry, void *function, const char *name, std::string_view role)
{
    // The import address table usually sits in a read-only section once the loader has bound it.
    DWORD previous = 0;
    if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &previous))
        throw ToolError(fmt::format("cannot make the {}'s import entry of {} writable: error {}", role, name,
                                    GetLastError()));
    entry->u1.Function = reinterpret_cast<uintptr_t>(function);
    // VirtualProtect fails without a place to store the old protection, even when nobody reads it.
    DWORD ignored = 0;
    VirtualProtect(entry, sizeof *entry, previous, &ignored);
}

} // namespace

unsigned redirect(HMODULE module, std::string_view dllName, const Resolver &resolve, std::string_view role)
{
    auto *base = reinterpret_cast<uint8_t *>(module);
    auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        throw ToolError(fmt::format("the {} module has no DOS header", role));
    auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE)
        throw ToolError(fmt::format("the {} module has no PE header", role));
    // The directory at an index exists only when the count is above that index: the import
    // directory is index 1, so a count of 1 means no imports.
    if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
        return 0;
    const IMAGE_DATA_DIRECTORY &directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return 0;

    unsigned rewritten = 0;
    auto *descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + directory.VirtualAddress);
    // A zero Name ends the array. The loop goes on after a match, so a DLL listed in several
    // descriptors is handled in each.
    for (; descriptor->Name != 0; ++descriptor) {
        if (!sameDllName(reinterpret_cast<const char *>(base + descriptor->Name), dllName))
            continue;
        // Once bound, the address table holds addresses only: the names are in the
        // import name table, which a module without one does not give back.
        if (descriptor->OriginalFirstThunk == 0)
            throw ToolError(fmt::format("the {}'s imports from {} have no name table", role, dllName));
        auto *names = reinterpret_cast<const IMAGE_THUNK_DATA *>(base + descriptor->OriginalFirstThunk);
        auto *entries = reinterpret_cast<IMAGE_THUNK_DATA *>(base + descriptor->FirstThunk);
        // Both pointers must advance together, also past skipped entries, or a name would be
        // paired with another function's address.
        for (; names->u1.AddressOfData != 0; ++names, ++entries) {
            // An import by ordinal carries no name to give the resolver.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto *byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            const char *name = reinterpret_cast<const char *>(byName->Name);
            if (void *function = resolve(name)) {
                writeEntry(entries, function, name, role);
                ++rewritten;
            }
        }
    }
    return rewritten;
}

} // namespace ImportRedirect
