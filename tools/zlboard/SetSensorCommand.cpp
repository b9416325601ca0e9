/*
 * Changes one reading in the board model, saves the profile and reports the reading as the changed
 * model then shows it. The option parser fills sensor_ and value_ through the bindings made in
 * define(), so define() and run() must be called on the same object, in that order.
 */
#include "tools/zlboard/SetSensorCommand.h"

#include "tools/zlboard/BoardProfile.h"
#include "tools/zlboard/SensorReadings.h"
#include "tools/zlboard/VariableText.h"

namespace zlboard {

CLI::App &SetSensorCommand::define(CLI::App &app)
{
    CLI::App &command =
        *app.add_subcommand(name(), "set a reading of the board's hardware monitor and save the "
                                    "profile");
    command.add_option("NAME", sensor_, "temperatures.KEY, fans.KEY, voltages.KEY, or a KEY one reading has")
        ->required();
    command
        .add_option("VALUE", value_,
                    "45C, fault:0xC3, 1200rpm, 1.25V or 1250mV; a plain number is in °C, RPM or mV")
        ->required();
    return command;
}

Outcome SetSensorCommand::run(const Invocation &invocation)
{
    BoardProfile board(invocation.boardPath);
    sim::SuperIo &chip = board.superIo();
    // A bad name or value throws here, ahead of save(), so the profile stays as it was. `before`
    // holds a kind and an index, not a value: the reports below show the new reading.
    SensorReadings::Reading before = SensorReadings::set(chip, sensor_, value_);
    board.save();
    if (invocation.json) {
        VariableText::Json json = SensorReadings::json(chip, before);
        json["profile"] = board.path();
        return VariableText::document(json);
    }
    return VariableText::line("name", SensorReadings::path(before)) +
           VariableText::line("reading", SensorReadings::text(chip, before)) +
           VariableText::line("saved to", board.path());
}

} // namespace zlboard
