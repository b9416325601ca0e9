#include "tools/zlflash/Firmware.h"

#include "sim/core/Endian.h"
#include "sim/firmware/CapsuleLayout.h"
#include "sim/firmware/DefaultRom.h"
#include "tools/common/Files.h"
#include "tools/common/ToolError.h"
#include "tools/zlflash/Session.h"
#include "zl/zlio.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace zlflash {

namespace Firmware {

namespace {

// The chipset decodes the flash at the top of the 4 GiB space, window offset X being flash
// offset X.
constexpr PHYS kFlashWindow = 0xFF000000;
// Offsets from the ROM layout are applied to the flash copy too, so the two sizes must agree.
static_assert(kFlashSize == sim::kRomSize);

constexpr const char kVersionSignature[] = "$BOOTEFI$";
// Without the terminating NUL, which is not part of the match: 10 - 1 = 9 bytes.
constexpr std::size_t kVersionSignatureSize = sizeof kVersionSignature - 1;

// The region table must hold an entry named FV_BB, as the search result is dereferenced directly.
const sim::RomRegion &bootBlock()
{
    return *std::find_if(sim::kRomRegions.begin(), sim::kRomRegions.end(),
                         [](const sim::RomRegion &region) { return std::strcmp(region.name, "FV_BB") == 0; });
}

// The library's search: the last marker GUID at a multiple of 8 from the region's end (one at the
// region's first byte is the volume's own header, not a file name), then the first "$BOOTEFI$"
// after it, which must leave room for the whole block. Answers the offset within the region.
std::optional<uint32_t> findVersionBlock(const uint8_t *region, uint32_t size)
{
    const auto &marker = sim::kVersionMarkerGuid;
    if (size < marker.size())
        return std::nullopt;
    // The highest multiple of 8 at which the marker still fits: with a 16-byte marker and a size
    // of 0x1000 the search starts at 0xFF0, then tries 0xFE8. The size test above keeps this
    // subtraction from wrapping.
    uint32_t p = (size & ~7u) - uint32_t(marker.size());
    while (std::memcmp(region + p, marker.data(), marker.size()) != 0) {
        // p is unsigned, so the search has to end before a step would go below 0.
        if (p < 8)
            return std::nullopt;
        p -= 8;
    }
    if (p == 0)
        return std::nullopt;
    for (uint32_t j = p; j + kVersionSignatureSize < size; j++) {
        if (std::memcmp(region + j, kVersionSignature, kVersionSignatureSize) == 0) {
            // Going on would not help: a later signature has even less room behind it.
            if (size - j < sim::kVersionBlockSize)
                return std::nullopt;
            return j;
        }
    }
    return std::nullopt;
}

// Stops at the first NUL or at the field's width, so a field filled to its last byte needs no
// terminator.
std::string text(const uint8_t *block, std::size_t at, std::size_t size)
{
    const char *start = reinterpret_cast<const char *>(block + at);
    return std::string(start, strnlen(start, size));
}

} // namespace

std::optional<std::vector<uint8_t>> readInstalled()
{
    HANDLE handle = nullptr;
    const auto *window = static_cast<const uint8_t *>(MapPhysToLin(kFlashWindow, kFlashSize, &handle));
    if (window == nullptr)
        return std::nullopt;
    // Copied before the window is unmapped, so the result does not depend on the mapping.
    std::vector<uint8_t> flash(window, window + kFlashSize);
    UnmapPhysicalMemory(handle, const_cast<uint8_t *>(window));
    return flash;
}

// For callers that cannot go on without the flash: a failed mapping is an error here, where
// readInstalled() answers with an empty optional.
std::vector<uint8_t> installed()
{
    std::optional<std::vector<uint8_t>> flash = readInstalled();
    if (!flash)
        throw ToolError("the board's flash window (0xFF000000, 16 MiB) cannot be mapped: the board has no "
                        "flash to read");
    return std::move(*flash);
}

// Empty both when the flash cannot be mapped and when it holds no version block; the caller cannot
// tell the two apart.
std::optional<Version> installedVersion()
{
    std::optional<std::vector<uint8_t>> flash = readInstalled();
    return flash ? version(*flash) : std::nullopt;
}

std::vector<uint8_t> romOfCapsule(const std::vector<uint8_t> &capsule)
{
    const uint32_t at = sim::readLe16(capsule, sim::capsule::kRomOffsetAt);
    std::vector<uint8_t> rom(kFlashSize, 0);
    if (at < capsule.size())
        std::copy_n(capsule.begin() + at, std::min<std::size_t>(kFlashSize, capsule.size() - at),
                    rom.begin());
    return rom;
}

ImageFile readImageFile(const std::string &path)
{
    // Without a capsule header a ROM image is the flash's size; a capsule is longer, its header and
    // the image.
    ImageFile file;
    std::vector<uint8_t> bytes = Files::read(path, Files::kCapsule);
    if (bytes.size() == kFlashSize) {
        file.rom = std::move(bytes);
        return file;
    }
    bytes = Session::checkedCapsule(std::move(bytes), path);
    file.capsule = true;
    file.romOffset = sim::readLe16(bytes, sim::capsule::kRomOffsetAt);
    if (file.romOffset + uint64_t(kFlashSize) > bytes.size())
        throw ToolError(fmt::format("{}: its ROM image (16 MiB at offset 0x{:X}) ends past the capsule's {} "
                                    "bytes: neither a capsule holding a ROM image nor a 16 MiB ROM file",
                                    path, file.romOffset, bytes.size()));
    file.rom.assign(bytes.begin() + file.romOffset, bytes.begin() + file.romOffset + kFlashSize);
    return file;
}

// Works on offsets from the start of the ROM, so a capsule has to be unwrapped first. An image too
// short to hold the whole boot block gives no version.
std::optional<Version> version(const std::vector<uint8_t> &rom)
{
    const sim::RomRegion &bb = bootBlock();
    if (rom.size() < bb.offset + bb.size)
        return std::nullopt;
    std::optional<uint32_t> at = findVersionBlock(rom.data() + bb.offset, bb.size);
    if (!at)
        return std::nullopt;
    const uint8_t *block = rom.data() + bb.offset + *at;
    Version v;
    // Counted from the start of the ROM, while the search answered relative to the region.
    v.offset = bb.offset + *at;
    v.model = text(block, sim::kVersionModel, sim::kVersionModelSize);
    v.customer = text(block, sim::kVersionCustomer, sim::kVersionCustomerSize);
    v.projectCode = text(block, sim::kVersionProjectCode, sim::kVersionProjectCodeSize);
    v.version = text(block, sim::kVersionBiosVersion, sim::kVersionBiosVersionSize);
    v.date = text(block, sim::kVersionReleaseDate, sim::kVersionReleaseDateSize);
    v.refusesUpdate = block[sim::kVersionRefusesUpdate] != 0;
    return v;
}

namespace {

std::vector<std::string> versionParts(const std::string &text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
}

bool allDigits(const std::string &text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digit strings of any length, by value: leading zeros dropped, then the longer is the larger.
int compareNumbers(const std::string &a, const std::string &b)
{
    auto significant = [](const std::string &text) {
        std::size_t first = text.find_first_not_of('0');
        return first == std::string::npos ? std::string() : text.substr(first);
    };
    const std::string x = significant(a), y = significant(b);
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return x.compare(y) < 0 ? -1 : x.compare(y) > 0 ? 1 : 0;
}

// "MM/DD/YYYY" as YYYYMMDD, or nothing.
std::optional<std::string> sortableDate(const std::string &date)
{
    if (date.size() != 10 || date[2] != '/' || date[5] != '/')
        return std::nullopt;
    const std::string month = date.substr(0, 2), day = date.substr(3, 2), year = date.substr(6, 4);
    if (!allDigits(month) || !allDigits(day) || !allDigits(year))
        return std::nullopt;
    return year + month + day;
}

} // namespace

int compare(const Version &a, const Version &b)
{
    const std::vector<std::string> x = versionParts(a.version), y = versionParts(b.version);
    for (std::size_t i = 0; i < std::max(x.size(), y.size()); i++) {
        if (i >= x.size())
            return -1;
        if (i >= y.size())
            return 1;
        const int order = allDigits(x[i]) && allDigits(y[i]) ? compareNumbers(x[i], y[i])
                                                             : (x[i] < y[i]   ? -1
                                                                : x[i] > y[i] ? 1
                                                                              : 0);
        if (order != 0)
            return order;
    }
    const std::optional<std::string> da = sortableDate(a.date), db = sortableDate(b.date);
    if (da && db && *da != *db)
        return *da < *db ? -1 : 1;
    return 0;
}

std::string versionName(const Version &v)
{
    return fmt::format("{} ({})", v.version.empty() ? "no version" : v.version,
                       v.date.empty() ? "no date" : v.date);
}

Report::Json versionJson(const std::optional<Version> &v)
{
    // A JSON null, so the key stays in the report when there is no version.
    if (!v)
        return nullptr;
    return Report::Json{{"offset", v->offset},
                        {"model", v->model},
                        {"customer", v->customer},
                        {"projectCode", v->projectCode},
                        {"version", v->version},
                        {"date", v->date},
                        {"refusesUpdate", v->refusesUpdate}};
}

std::string versionText(const std::vector<std::pair<const char *, std::optional<Version>>> &columns)
{
    constexpr std::size_t kColumn = 28;
    // Builds one line of the table: field picks the value from a version, and a column without one
    // shows "-". The last cell is not padded, which avoids trailing spaces. The width is a
    // minimum, so a longer value shifts the cells after it.
    auto row = [&](const char *key, auto field) {
        std::string cells;
        for (std::size_t i = 0; i < columns.size(); i++) {
            const std::optional<Version> &v = columns[i].second;
            std::string cell = v ? field(*v) : "-";
            cells += i + 1 < columns.size() ? fmt::format("{:<{}}", cell, kColumn) : cell;
        }
        return Report::line(key, cells);
    };
    std::string heading;
    for (std::size_t i = 0; i < columns.size(); i++) {
        // The heading says why the cells below it are dashes.
        std::string cell =
            columns[i].second ? columns[i].first : fmt::format("{} (no version block)", columns[i].first);
        heading += i + 1 < columns.size() ? fmt::format("{:<{}}", cell, kColumn) : cell;
    }
    std::string text = Report::line("firmware", heading);
    text += row("model", [](const Version &v) { return v.model; });
    text += row("customer", [](const Version &v) { return v.customer; });
    text += row("project", [](const Version &v) { return v.projectCode; });
    text += row("version", [](const Version &v) { return v.version; });
    text += row("date", [](const Version &v) { return v.date; });
    // The flag is turned round for the reader: refusesUpdate set prints "no".
    text += row("replaceable", [](const Version &v) {
        return std::string(v.refusesUpdate ? "no (refuses updates)" : "yes");
    });
    return text;
}

} // namespace Firmware

} // namespace zlflash
