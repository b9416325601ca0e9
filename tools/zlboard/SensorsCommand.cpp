/*
 * Shows the readings in the order SensorReadings::all() gives them, as a JSON array or as text.
 * Each run loads the board anew and reads it through a const chip, so nothing is changed or saved.
 */
#include "tools/zlboard/SensorsCommand.h"

#include "tools/zlboard/BoardProfile.h"
#include "tools/zlboard/SensorReadings.h"
#include "tools/zlboard/VariableText.h"

namespace zlboard {

CLI::App &SensorsCommand::define(CLI::App &app)
{
    return *app.add_subcommand(name(), "show the readings the board gives the Super I/O's hardware monitor");
}

Outcome SensorsCommand::run(const Invocation &invocation)
{
    BoardProfile board(invocation.boardPath);
    const sim::SuperIo &chip = board.superIo();
    if (invocation.json) {
        VariableText::Json readings = VariableText::Json::array();
        for (const SensorReadings::Reading &r : SensorReadings::all())
            readings.push_back(SensorReadings::json(chip, r));
        return VariableText::document(readings);
    }
    std::string text;
    // Pads the path to 30 columns; nothing else stands between it and the reading.
    for (const SensorReadings::Reading &r : SensorReadings::all())
        text += fmt::format("{:<30}{}\n", SensorReadings::path(r), SensorReadings::text(chip, r));
    return text;
}

} // namespace zlboard
