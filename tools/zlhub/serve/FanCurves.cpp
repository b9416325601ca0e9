// The fans' curves from the simulated board's model, which the Linux zlio exports as zlboard uses it.
#include "tools/zlhub/serve/FanReport.h"

#include "sim/core/Board.h"
#include "sim/devices/SuperIo.h"
#include "tools/common/ToolError.h"

namespace zlhub::serve {

FanCurves boardFanCurves(const std::optional<std::string> &profilePath)
{
    // The board's fans in fan index order: the headers of the fan table, by their profile keys.
    static constexpr const char *kFans[] = {"cpu", "chassis1", "chassis2", "chassis3", "chassis4", "aioPump"};
    std::unique_ptr<sim::Board> board;
    try {
        board = profilePath ? sim::Board::fromFile(*profilePath) : sim::Board::fromDefault();
    } catch (const sim::BoardError &error) {
        throw ToolError(error.what());
    }
    FanCurves curves{};
    const sim::SuperIo *chip = board->find<sim::SuperIo>(sim::SuperIo::kComponentName);
    if (chip == nullptr)
        return curves;
    for (size_t index = 0; index < curves.size(); ++index) {
        auto fan = sim::SuperIo::fanNamed(kFans[index]);
        if (!fan)
            continue;
        if (auto curve = chip->fanCurve(*fan))
            curves[index] = FanCurve{curve->fromCelsius, curve->fromRpm, curve->toCelsius, curve->toRpm};
    }
    return curves;
}

} // namespace zlhub::serve
