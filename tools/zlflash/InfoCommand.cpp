/*
 * Collects the loaded library's exported values, the presence of its functions and the installed
 * firmware's version block into one report. run builds the text and the JSON side by side and
 * returns the one the invocation asks for. A known export that the library lacks is reported as
 * missing instead of ending the command.
 */
#include "tools/zlflash/InfoCommand.h"

#include "tools/common/JsonStyle.h"
#include "tools/zlflash/Firmware.h"
#include "tools/zlflash/Report.h"
#include "tools/zlflash/Session.h"

#include <fmt/format.h>

#include <optional>

namespace zlflash {

namespace {

// The longest key has 32 characters, which leaves two spaces before the value. A longer key would
// not be cut, but would push its value out of the column.
constexpr std::size_t keyWidth = 34; // "ZLFX_hardware_compatible_version" and room

std::string infoLine(std::string_view key, std::string_view text)
{
    return fmt::format("{:<{}}{}\n", key, keyWidth, text);
}

} // namespace

CLI::App &InfoCommand::define(CLI::App &app)
{
    // The subcommand belongs to app, so a reference to it can be returned; it gets no options of
    // its own here.
    return *app.add_subcommand(name(), "show the library's exported data and which functions it exports");
}

Outcome InfoCommand::run(const Invocation &invocation)
{
    using Report::Json;
    FlashLibrary library = Session::open(invocation, {});
    std::optional<uint32_t> swVersion;
    // find is used instead of require, so a library without this function still gets a report. The
    // call comes before the data entries are read, so the values shown are those after it.
    if (void *function = library.find("ZLFX_check_bios_sw_version"))
        swVersion = reinterpret_cast<FlashLibrary::SwVersionFunction>(function)();

    Json data = Json::array();
    Json functions = Json::array();
    std::string text = infoLine("library", fmt::format("{} ({})", library.name(), library.path())) + "\n";
    for (const FlashLibrary::DataEntry &entry : FlashLibrary::dataEntries()) {
        if (entry.text) {
            std::optional<std::string> value = library.text(entry);
            data.push_back(Json{{"name", entry.name}, {"value", value ? Json(*value) : Json(nullptr)}});
            text += infoLine(entry.name, value ? fmt::format("\"{}\"", *value) : "(not exported)");
        } else {
            std::optional<uint32_t> value = library.number(entry);
            data.push_back(Json{{"name", entry.name}, {"value", value ? Json(*value) : Json(nullptr)}});
            // The hex is padded to two digits per byte: 26 in a 4-byte entry prints as 0x0000001A
            // (26), 5 in a 1-byte entry as 0x05 (5).
            text += infoLine(entry.name, value ? fmt::format("0x{:0{}X} ({})", *value, 2 * entry.size, *value)
                                               : "(not exported)");
        }
    }
    text += "\n";
    for (const char *function : FlashLibrary::functionNames()) {
        bool present = library.find(function) != nullptr;
        functions.push_back(Json{{"name", function}, {"exported", present}});
        std::string state = present ? "exported" : "not exported";
        // The string_view makes this a comparison of the text; two const char pointers would be
        // compared by address.
        if (present && swVersion && std::string_view(function) == "ZLFX_check_bios_sw_version")
            state += fmt::format(", returns {}", *swVersion);
        text += infoLine(function, state);
    }
    // The installed firmware's version block, which the library's checks read through the same
    // window.
    const std::optional<Firmware::Version> installed = Firmware::installedVersion();
    text += "\n" + Firmware::versionText({{"installed", installed}});
    if (invocation.json)
        return Outcome(JsonStyle::document(Json{{"library", library.name()},
                                                {"path", library.path()},
                                                {"exportedData", data},
                                                {"functions", functions},
                                                {"swVersion", swVersion ? Json(*swVersion) : Json(nullptr)},
                                                {"installedFirmware", Firmware::versionJson(installed)}}));
    return Outcome(text);
}

} // namespace zlflash
