#include "tools/zlflash/VerifyCommand.h"

#include "sim/core/Endian.h"
#include "sim/firmware/DefaultRom.h"
#include "tools/common/Board.h"
#include "tools/common/JsonStyle.h"
#include "tools/zlflash/Firmware.h"
#include "tools/zlflash/Report.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace zlflash {

namespace {

// flashrom's code for a verification that found the flash different.
constexpr int kExitDifferent = 3;
constexpr uint32_t kBlockSize = 0x1000;
// Differing blocks shown a region, and the bytes shown from the first differing one of each.
constexpr std::size_t kShownBlocks = 4;
constexpr std::size_t kShownBytes = 8;
constexpr std::size_t kNameWidth = 28; // "FV_BB_AFTER_MEMORY_WRAPPER" and room

// What an update does to a region, and so whether a difference there is one it leaves. A full
// update writes every volume region from the image, but:
// - it never writes ME, FV_EVENT_LOG and IGD;
// - NVRAM and NVRAM_BACKUP hold the BIOS's variable store, which a partial update keeps and the
//   BIOS writes again after any update;
// - of FV_BACKUP it writes only the SICF block (the whole region only with fv-backup), merged with
//   the board's own records: the serial number, MAC and UUID;
// - into FV_US_MAIN it carries the board's "BSA_" data over the image's.
enum class Role { Written, NotWritten, BoardData };

struct RegionRole {
    const char *name;
    Role role;
    const char *why;
};

constexpr RegionRole kRoles[] = {
    {"ME", Role::NotWritten, "the update never writes it"},
    {"NVRAM", Role::BoardData, "the BIOS's variable store"},
    {"NVRAM_BACKUP", Role::BoardData, "the BIOS's variable store"},
    {"FV_BACKUP", Role::BoardData, "the SICF block's board records"},
    {"FV_EVENT_LOG", Role::NotWritten, "the update never writes it"},
    {"IGD", Role::NotWritten, "the update never writes it"},
};

const RegionRole *roleOf(const char *name)
{
    for (const RegionRole &role : kRoles) {
        if (std::strcmp(role.name, name) == 0)
            return &role;
    }
    return nullptr;
}

struct Span {
    uint32_t begin;
    uint32_t end;
};

// The "BSA_" block in FV_US_MAIN of a 16 MiB image: the first "BSA_" of the region, its length and
// data, as far as the region goes.
std::optional<Span> bsaBlock(const std::vector<uint8_t> &image, const sim::RomRegion &region)
{
    static constexpr std::string_view tag = "BSA_";
    const auto begin = image.begin() + region.offset;
    const auto end = begin + region.size;
    const auto at = std::search(begin, end, tag.begin(), tag.end());
    if (at == end || end - at < std::ptrdiff_t(sim::kBsaHeaderSize))
        return std::nullopt;
    const uint32_t offset = uint32_t(at - image.begin());
    const uint32_t length = sim::readLe32(&at[4]);
    const uint64_t blockEnd =
        std::min<uint64_t>(uint64_t(offset) + sim::kBsaHeaderSize + length, region.offset + region.size);
    return Span{offset, uint32_t(blockEnd)};
}

struct RegionResult {
    const sim::RomRegion *region;
    std::string state; // "equal", "different", "boardData", "notWritten"
    std::string why;
    uint64_t differentBlocks = 0;
    std::vector<uint32_t> shown; // the first differing byte of the first differing blocks
};

RegionResult compare(const sim::RomRegion &region, const std::vector<uint8_t> &flash,
                     const std::vector<uint8_t> &file)
{
    RegionResult result{&region, "equal", {}};
    const RegionRole *role = roleOf(region.name);
    std::vector<Span> boardData;
    if (std::strcmp(region.name, "FV_US_MAIN") == 0) {
        for (const std::vector<uint8_t> *image : {&flash, &file})
            if (std::optional<Span> bsa = bsaBlock(*image, region))
                boardData.push_back(*bsa);
    }
    // Blocks with a difference outside the board data, and blocks with any difference.
    uint64_t outside = 0;
    std::vector<uint32_t> shownOutside;
    for (uint32_t block = region.offset; block < region.offset + region.size; block += kBlockSize) {
        const uint32_t end = std::min(block + kBlockSize, region.offset + region.size);
        if (std::memcmp(flash.data() + block, file.data() + block, end - block) == 0)
            continue;
        std::optional<uint32_t> first;
        std::optional<uint32_t> firstOutside;
        for (uint32_t at = block; at < end && !firstOutside; at++) {
            if (flash[at] == file[at])
                continue;
            if (!first)
                first = at;
            if (std::none_of(boardData.begin(), boardData.end(),
                             [&](const Span &span) { return at >= span.begin && at < span.end; }))
                firstOutside = at;
        }
        result.differentBlocks++;
        if (result.shown.size() < kShownBlocks)
            result.shown.push_back(*first);
        if (firstOutside) {
            outside++;
            if (shownOutside.size() < kShownBlocks)
                shownOutside.push_back(*firstOutside);
        }
    }
    if (outside > 0 && role == nullptr) {
        result.state = "different";
        result.differentBlocks = outside;
        result.shown = shownOutside;
        return result;
    }
    if (result.differentBlocks == 0)
        return result;
    if (role != nullptr) {
        result.state = role->role == Role::BoardData ? "boardData" : "notWritten";
        result.why = role->why;
    } else {
        result.state = "boardData";
        result.why = "the board's \"BSA_\" data";
    }
    return result;
}

std::string hexBytes(const std::vector<uint8_t> &image, uint32_t at, uint32_t end)
{
    std::string text;
    for (uint32_t i = at; i < end && i < at + kShownBytes; i++)
        text += fmt::format("{}{:02X}", text.empty() ? "" : " ", image[i]);
    return text;
}

std::string blocks(uint64_t count)
{
    return fmt::format("{} block{}", count, count == 1 ? "" : "s");
}

} // namespace

CLI::App &VerifyCommand::define(CLI::App &app)
{
    CLI::App &command = *app.add_subcommand(
        name(), "compare the installed flash with a capsule's ROM image or a ROM file, region by region; "
                "exit code 3 when they differ");
    command.add_option("FILE", file_, "the capsule, or a 16 MiB ROM image file")->required();
    return command;
}

Outcome VerifyCommand::run(const Invocation &invocation)
{
    Firmware::ImageFile file = Firmware::readImageFile(file_);
    // Only read: the board is booted and never saved, so a read-only profile is no obstacle.
    if (invocation.system)
        Board::useSystem();
    else
        Board::boot(invocation.boardPath);
    const std::vector<uint8_t> flash = Firmware::installed();

    std::vector<RegionResult> results;
    std::vector<std::string> different;
    for (const sim::RomRegion &region : sim::kRomRegions) {
        results.push_back(compare(region, flash, file.rom));
        if (results.back().state == "different")
            different.push_back(region.name);
    }

    const std::string kind =
        file.capsule ? fmt::format("a capsule, its ROM image at 0x{:X}", file.romOffset) : "a ROM image";
    std::string text;
    Report::Json json;
    if (invocation.json) {
        json = Report::Json{{"command", "verify"},
                            {"file", file_},
                            {"fileKind", file.capsule ? "capsule" : "romImage"},
                            {"equal", different.empty()},
                            {"differentRegions", different}};
        Report::Json regions = Report::Json::array();
        for (const RegionResult &r : results) {
            Report::Json differences = Report::Json::array();
            const uint32_t end = r.region->offset + r.region->size;
            for (uint32_t at : r.shown) {
                const uint32_t stop = std::min<uint32_t>(end, at + kShownBytes);
                differences.push_back(
                    Report::Json{{"offset", at},
                                 {"file", JsonStyle::bytes(file.rom.data() + at, stop - at)},
                                 {"flash", JsonStyle::bytes(flash.data() + at, stop - at)}});
            }
            regions.push_back(Report::Json{{"name", r.region->name},
                                           {"offset", r.region->offset},
                                           {"size", r.region->size},
                                           {"state", r.state},
                                           {"differentBlocks", r.differentBlocks},
                                           {"differences", differences}});
        }
        json["regions"] = regions;
        text = JsonStyle::document(json);
    } else {
        text = Report::line("file", fmt::format("{} ({})", file_, kind));
        text += Report::line("flash", "installed, read through the flash window") + "\n";
        for (const RegionResult &r : results) {
            std::string state = "equal";
            if (r.state == "different")
                state = fmt::format("different: {} of 4 KiB", blocks(r.differentBlocks));
            else if (r.state != "equal")
                state = fmt::format("{}: {} of 4 KiB differ{} ({})",
                                    r.state == "boardData" ? "board data" : "not written",
                                    blocks(r.differentBlocks), r.differentBlocks == 1 ? "s" : "", r.why);
            text += fmt::format("{:<{}}{}  {}\n", r.region->name, kNameWidth,
                                Report::range(r.region->offset, r.region->size), state);
            if (r.state != "different")
                continue;
            const uint32_t end = r.region->offset + r.region->size;
            for (uint32_t at : r.shown)
                text += fmt::format("{:<{}}at 0x{:06x}: file {}, flash {}\n", "", kNameWidth + 2, at,
                                    hexBytes(file.rom, at, end), hexBytes(flash, at, end));
            if (r.differentBlocks > r.shown.size())
                text += fmt::format("{:<{}}and {} more\n", "", kNameWidth + 2,
                                    blocks(r.differentBlocks - r.shown.size()));
        }
        text += "\n" + Report::line("result",
                                    different.empty()
                                        ? "equal: the flash holds the file's image, board data aside"
                                        : fmt::format("the flash differs in {}", fmt::join(different, ", ")));
    }
    if (different.empty())
        return Outcome(text);
    return Outcome::refused(text,
                            fmt::format("the flash differs from {} in {} region{}: {}", file_,
                                        different.size(), different.size() == 1 ? "" : "s",
                                        fmt::join(different, ", ")),
                            kExitDifferent);
}

} // namespace zlflash
