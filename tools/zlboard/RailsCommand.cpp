/*
 * Asks the models of a board's voltage devices what they produce now and shows it as JSON or as an
 * aligned table. Both forms come from one pass: each helper returns its JSON part and appends
 * matching rows to a table shared by all of them. The order in which run calls the helpers is
 * therefore the order of the table. The board is only read, and nothing is saved to its profile.
 */
#include "tools/zlboard/RailsCommand.h"

#include "tools/zlboard/BoardProfile.h"
#include "tools/zlboard/VariableText.h"

#include "sim/core/Board.h"
#include "sim/devices/Ddr5Pmic.h"
#include "sim/devices/PadRails.h"
#include "sim/devices/RailRegulator.h"
#include "sim/devices/VoltageRegulator.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

namespace zlboard {

namespace {

using VariableText::Json;
using Row = std::array<std::string, 4>; // device, output, value, setting

// The sign is split off first because integer division drops it for small values: -50 / 1000 is 0,
// yet the result has to be "-0.050 V". The remainder is padded to three digits, so 1005 gives
// "1.005 V" and not "1.5 V".
std::string volts(int millivolts)
{
    const int magnitude = millivolts < 0 ? -millivolts : millivolts;
    return fmt::format("{}{}.{:03} V", millivolts < 0 ? "-" : "", magnitude / 1000, magnitude % 1000);
}

std::string regulatorName(const sim::SmbusDevice &device)
{
    return fmt::format("regulator 0x{:02X}", device.address());
}

// A board without this regulator gives a JSON null and adds no rows, so the table leaves the
// device out.
Json coreRegulator(const sim::VoltageRegulator *regulator, std::vector<Row> &rows)
{
    if (regulator == nullptr)
        return nullptr;
    using Rail = sim::VoltageRegulator::Rail;
    Json rails = Json::array();
    for (Rail rail : sim::VoltageRegulator::kRails) {
        const int millivolts = regulator->voltageMillivolts(rail);
        rails.push_back(Json{{"rail", sim::VoltageRegulator::nameOf(rail)},
                             {"millivolts", millivolts},
                             {"identifierMode", regulator->identifierMode(rail)},
                             {"identifierDrivesOutput", regulator->identifierDrivesOutput(rail)},
                             {"processorRequestMillivolts", regulator->processorRequestMillivolts(rail)},
                             {"identifier", regulator->identifier(rail)},
                             {"offsetsInUse", regulator->offsetsInUse(rail)},
                             {"offsetSteps", regulator->offsetSteps(rail)}});
        // The mode and the source of the voltage are two separate questions to the model, so
        // neither is inferred from the other. A rail in identifier mode whose identifier does not
        // drive the output, with a request of 1200 mV, reads "identifier mode, following the
        // processor's 1.200 V".
        std::string setting = regulator->identifierMode(rail) ? "identifier mode, " : "offset mode, ";
        setting += regulator->identifierDrivesOutput(rail)
                       ? fmt::format("identifier {}", regulator->identifier(rail))
                       : fmt::format("following the processor's {}",
                                     volts(regulator->processorRequestMillivolts(rail)));
        // The table mentions the offset only while it is in use, with its sign: 3 gives ", offset
        // +3 steps". The JSON carries the step count either way, so its reader has to look at
        // offsetsInUse as well.
        if (regulator->offsetsInUse(rail))
            setting += fmt::format(", offset {:+} steps", regulator->offsetSteps(rail));
        rows.push_back({regulatorName(regulator->device()), sim::VoltageRegulator::nameOf(rail),
                        volts(millivolts), setting});
    }
    return Json{
        {"address", regulator->device().address()}, {"name", regulator->device().name()}, {"rails", rails}};
}

// As with the core regulator, a missing chip is a JSON null without rows.
Json railRegulator(const sim::RailRegulator *regulator, std::vector<Row> &rows)
{
    if (regulator == nullptr)
        return nullptr;
    Json rails = Json::array();
    for (const sim::RailRegulator::Output &output : sim::RailRegulator::kOutputs) {
        // Read once and used for the JSON and the row alike, so the raw code and the steps decoded
        // from it belong together. The voltage comes from the model rather than being worked out
        // here.
        const uint8_t code = regulator->device().registerValue(output.reg);
        const int millivolts = regulator->voltageMillivolts(output);
        rails.push_back(Json{{"rail", output.name},
                             {"register", output.reg},
                             {"code", code},
                             {"steps", sim::RailRegulator::stepsOf(code)},
                             {"millivolts", millivolts}});
        // The steps are shown relative to the output's default voltage: 2 steps on a default of
        // 1800 mV read "+2 steps from 1.800 V", and no change reads "+0 steps".
        rows.push_back({regulatorName(regulator->device()), output.name, volts(millivolts),
                        fmt::format("{:+} steps from {}", sim::RailRegulator::stepsOf(code),
                                    volts(output.defaultMillivolts))});
    }
    return Json{
        {"address", regulator->device().address()}, {"name", regulator->device().name()}, {"rails", rails}};
}

// The result is a plain list, empty when the board has no such rails, unlike the regulators' null;
// a reader can loop over it without a test.
Json padRails(const sim::PadRails *rails, std::vector<Row> &rows)
{
    Json list = Json::array();
    if (rails == nullptr)
        return list;
    for (const sim::PadRails::Rail &rail : sim::PadRails::kRails) {
        const int millivolts = rails->voltageMillivolts(rail);
        list.push_back(Json{{"rail", rail.name},
                            {"pad", rail.pad},
                            {"higher", rails->higher(rail)},
                            {"millivolts", millivolts}});
        rows.push_back(
            {fmt::format("PCH pad 0x{:08X}", rail.pad), rail.name, volts(millivolts),
             rails->higher(rail) ? "driven high: the higher voltage" : "released: the lower voltage"});
    }
    return list;
}

// Walks the module positions by number instead of the devices found, so that an empty position
// still appears in both forms.
Json modules(const sim::Board &board, std::vector<Row> &rows)
{
    Json list = Json::array();
    for (unsigned position = 0; position < sim::Ddr5Pmic::kPositions; position++) {
        // The address follows from the position alone, so it is known even where no module sits:
        // position 2 has the first address plus 2. The sum is an int and is narrowed back to a
        // byte.
        const uint8_t address = uint8_t(sim::Ddr5Pmic::kFirstAddress + position);
        const sim::Ddr5Pmic *pmic = board.find<sim::Ddr5Pmic>(sim::Ddr5Pmic::componentName(position));
        if (pmic == nullptr) {
            // An empty position has just these three fields, so a reader of the JSON must test
            // "present" before asking for voltages.
            list.push_back(Json{{"position", position}, {"address", address}, {"present", false}});
            rows.push_back(
                {fmt::format("module position {} (0x{:02X})", position, address), "-", "-", "empty"});
            continue;
        }
        // "present" says that the board has a PMIC at this position; "reportsPresent" is what the
        // PMIC's own registers tell software. The two can differ, and both are reported.
        list.push_back(Json{{"position", position},
                            {"address", address},
                            {"present", true},
                            {"name", pmic->device().name()},
                            {"reportsPresent", pmic->reportsPresent()},
                            {"vddMillivolts", pmic->vddMillivolts()},
                            {"vddqMillivolts", pmic->vddqMillivolts()},
                            {"vppMillivolts", pmic->vppMillivolts()},
                            {"vldoMillivolts", pmic->vldoMillivolts()},
                            {"vddioMillivolts", pmic->vddioMillivolts()},
                            {"vddKilohertz", pmic->vddKilohertz()},
                            {"vddqKilohertz", pmic->vddqKilohertz()},
                            {"vppKilohertz", pmic->vppKilohertz()},
                            {"currentCapability", pmic->currentCapability(0x1C)}});
        const std::string name = fmt::format("{} 0x{:02X}", pmic->device().name(), address);
        // Added to the module's first row only, the VDD one, so the remark appears once for each
        // module.
        const std::string presence =
            pmic->reportsPresent() ? "" : "; register 0x29 reads 0: not seen as present";
        rows.push_back({name, "VDD", volts(pmic->vddMillivolts()),
                        fmt::format("switching at {} kHz{}", pmic->vddKilohertz(), presence)});
        rows.push_back({name, "VDDQ", volts(pmic->vddqMillivolts()),
                        fmt::format("switching at {} kHz", pmic->vddqKilohertz())});
        rows.push_back({name, "VPP", volts(pmic->vppMillivolts()),
                        fmt::format("switching at {} kHz", pmic->vppKilohertz())});
        rows.push_back({name, "SPD hub VLDO", volts(pmic->vldoMillivolts()), ""});
        rows.push_back({name, "SPD hub VDDIO", volts(pmic->vddioMillivolts()), ""});
        rows.push_back({name, "current capability", fmt::format("{}", pmic->currentCapability(0x1C)),
                        "field of registers 0x1C, 0x1E, 0x1F"});
    }
    return list;
}

} // namespace

CLI::App &RailsCommand::define(CLI::App &app)
{
    return *app.add_subcommand(name(), "show the voltages the board's regulators, pad-switched rails and "
                                       "memory modules' PMICs produce now, from their registers");
}

Outcome RailsCommand::run(const Invocation &invocation)
{
    // Owns the board that the reference below and the device pointers lead into, so it has to live
    // until the report is complete.
    BoardProfile profile(invocation.boardPath);
    const sim::Board &board = profile.board();
    // The heading is an ordinary row, so the column widths take it into account.
    std::vector<Row> rows{{"DEVICE", "OUTPUT", "VALUE", "SETTING"}};
    // Elements of a braced list are evaluated from left to right, which fixes the order in which
    // the helpers append their rows. Building the list another way would need that order kept.
    Json report{
        {"coreRegulator",
         coreRegulator(board.find<sim::VoltageRegulator>(sim::VoltageRegulator::kComponentName), rows)},
        {"railRegulator",
         railRegulator(board.find<sim::RailRegulator>(sim::RailRegulator::kComponentName), rows)},
        {"padRails", padRails(board.find<sim::PadRails>(sim::PadRails::kComponentName), rows)},
        {"modules", modules(board, rows)},
    };
    // The JSON holds the plain numbers; the rows gathered along the way are dropped.
    if (invocation.json)
        return VariableText::document(report);

    // Each column becomes as wide as its longest cell. The fourth is measured too, but not padded,
    // since nothing follows it.
    std::array<std::size_t, 4> widths{};
    for (const Row &row : rows)
        for (std::size_t column = 0; column < row.size(); column++)
            widths[column] = std::max(widths[column], row[column].size());
    std::string text;
    for (const Row &row : rows) {
        // Voltages are right-aligned, so that their points line up.
        std::string line = fmt::format("{:<{}}  {:<{}}  {:>{}}  {}", row[0], widths[0], row[1], widths[1],
                                       row[2], widths[2], row[3]);
        // A row with an empty setting, such as SPD hub VLDO, would otherwise end in the two blanks
        // that separate the columns.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

} // namespace zlboard
