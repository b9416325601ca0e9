/*
 * Settles on one stretch of the flash image, reads it through the board profile and returns it as
 * a hex dump, as JSON, or as a note about the file it was written to. The options stay text until
 * run() turns them into a range, and run() leans on the pairing rules that define() gives the
 * parser. Arguments are checked before the profile is opened, so a bad range fails without loading
 * a board.
 */
#include "tools/zlboard/FlashCommand.h"

#include "tools/common/Files.h"
#include "tools/common/ToolError.h"
#include "tools/zlboard/BoardProfile.h"
#include "tools/zlboard/Numbers.h"
#include "tools/zlboard/VariableText.h"

#include "sim/devices/FlashChip.h"
#include "sim/firmware/DefaultRom.h"

#include <fmt/format.h>

#include <vector>

namespace zlboard {

namespace {

struct Range {
    uint32_t offset;
    uint32_t length;
    std::string region; // empty for a range given by offset and length
};

std::string regionNames()
{
    std::string names;
    for (const sim::RomRegion &region : sim::kRomRegions)
        names += (names.empty() ? "" : ", ") + std::string(region.name);
    return names;
}

} // namespace

CLI::App &FlashCommand::define(CLI::App &app)
{
    CLI::App &command = *app.add_subcommand(
        name(), "show a range of the BIOS flash, or save a range or the whole image to a file");
    auto offset =
        command.add_option("--offset", offset_, "the range's first flash offset (decimal or 0x hex)");
    auto length = command.add_option("--length", length_, "the range's length in bytes");
    auto region = command.add_option("--region", region_, "a flash region by name (FV_BB, NVRAM, ...)");
    command.add_option("--output", output_, "write the range (default: the whole image) to this file");
    // run() dereferences length_ as soon as offset_ is set, which holds because neither of the two
    // is accepted without the other. A region brings its own offset and size, so it cannot be
    // combined with them.
    offset->needs(length);
    length->needs(offset);
    region->excludes(offset)->excludes(length);
    return command;
}

Outcome FlashCommand::run(const Invocation &invocation)
{
    using VariableText::Json;
    // The whole chip is the starting value and survives when --output is given alone.
    Range range{0, sim::FlashChip::kSize, ""};
    if (region_) {
        const sim::RomRegion *found = nullptr;
        for (const sim::RomRegion &region : sim::kRomRegions) {
            if (*region_ == region.name)
                found = &region;
        }
        if (found == nullptr)
            throw ToolError(
                fmt::format("no flash region named \"{}\": expected one of {}", *region_, regionNames()));
        range = {found->offset, found->size, found->name};
    } else if (offset_) {
        uint64_t offset = Numbers::parse(*offset_, "offset");
        uint64_t length = Numbers::parse(*length_, "length");
        // The offset is tested first so that the subtraction cannot wrap, and the length is
        // compared with the room left because offset + length could overflow 64 bits. In a
        // 0x1000000-byte flash, offset 0xFFFFF0 leaves 0x10 bytes: length 0x10 passes and 0x11 is
        // refused.
        if (length == 0 || offset >= sim::FlashChip::kSize || length > sim::FlashChip::kSize - offset)
            throw ToolError(
                fmt::format("range of {} bytes at {} out of range: expected 1 or more bytes within the "
                            "0x{:X}-byte flash",
                            *length_, *offset_, sim::FlashChip::kSize));
        range = {uint32_t(offset), uint32_t(length), ""};
    } else if (!output_) {
        throw ToolError("nothing to show: expected --offset N --length N, --region NAME or --output FILE");
    }

    BoardProfile board(invocation.boardPath);
    std::vector<uint8_t> bytes = board.flash().read(range.offset, range.length);
    Json json{{"offset", range.offset}, {"length", range.length}};
    if (!range.region.empty())
        json["region"] = range.region;
    std::string what = fmt::format("0x{:X} bytes at flash offset 0x{:X}{}", range.length, range.offset,
                                   range.region.empty() ? "" : " (" + range.region + ")");

    if (output_) {
        Files::write(*output_, bytes);
        json["file"] = *output_;
        if (invocation.json)
            return VariableText::document(json);
        return fmt::format("wrote {} to {}\n", what, *output_);
    }
    if (invocation.json) {
        // The bytes go into the JSON when no file takes them; with --output the report carries the
        // file's name instead.
        json["data"] = JsonStyle::bytes(bytes);
        return VariableText::document(json);
    }
    return what + "\n" + VariableText::hexDump(bytes, range.offset);
}

} // namespace zlboard
