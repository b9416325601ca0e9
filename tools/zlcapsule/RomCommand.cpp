/*
 * Writes one of the simulator's built-in firmware images to a file. The variant name is resolved
 * to an enum value, that to build options, and those to the image bytes. The help text and the
 * error message both draw their names from the same table.
 */
#include "tools/zlcapsule/RomCommand.h"

#include <optional>

#include <fmt/format.h>

#include "sim/firmware/DefaultRom.h"
#include "tools/common/Files.h"
#include "tools/common/JsonStyle.h"
#include "tools/common/ToolError.h"
#include "tools/zlcapsule/CapsuleFiles.h"

namespace zlcapsule {

CLI::App &RomCommand::define(CLI::App &app)
{
    // Built from the table, so a new variant shows up in the help without a change here.
    std::string variants;
    for (const sim::RomVariantName &v : sim::kRomVariantNames)
        variants += fmt::format("\n  {}: {}", v.name, v.description);
    CLI::App *sub = app.add_subcommand(name(), "write one of the board's 16 MiB firmware images");
    sub->add_option("OUT", out_, "ROM image file to write")->required();
    sub->add_option("--variant", variant_, "which image (default installed):" + variants);
    return *sub;
}

Outcome RomCommand::run(const Invocation &invocation)
{
    // An unknown name gives an empty optional, and the run stops before an image is built.
    std::optional<sim::RomVariant> variant = sim::parseRomVariant(variant_);
    if (!variant) {
        std::string names;
        for (const sim::RomVariantName &v : sim::kRomVariantNames)
            names += (names.empty() ? "" : ", ") + std::string(v.name);
        throw ToolError(fmt::format("variant \"{}\" not known: expected one of {}", variant_, names));
    }
    std::vector<uint8_t> rom = sim::buildRomImage(sim::romOptions(*variant));
    Files::write(out_, rom);
    if (invocation.json)
        return JsonStyle::document({{"file", out_}, {"size", rom.size()}, {"variant", variant_}});
    return fmt::format("{}: ROM image of 0x{:X} bytes, variant {}\n", out_, rom.size(), variant_);
}

} // namespace zlcapsule
