#include "tools/zlhub/HubSession.h"

#include "framework/records.h"
#include "tools/zlhub/Board.h"
#include "tools/zlhub/PluginCatalogue.h"
#include "tools/zlhub/PluginLoader.h"
#include "tools/zlhub/SubValues.h"

namespace {

// Kind 0x0D items exchange structured data: a get that brings no area of its
// own is lent one.
std::optional<std::vector<uint8_t>> areaFor(const HubItem &item, const std::optional<std::vector<uint8_t>> &given)
{
    if (given || ItemKind(item.id()) != SubValues::dataKind)
        return given;
    return std::vector<uint8_t>(SubValues::defaultAreaSize, 0);
}

std::string runStep(const Step &step, const PluginCatalogue &catalogue, const Report &report,
                    HubSession::TraceSource traceSource)
{
    switch (step.command) {
    case Command::List: {
        std::vector<ListRow> rows;
        for (const HubItem &item : catalogue.items())
            rows.push_back({&item, item.get(areaFor(item, std::nullopt))});
        return report.list(rows);
    }
    case Command::Describe:
        return report.describe(catalogue.find(step.item));
    case Command::Get: {
        const HubItem &item = catalogue.find(step.item);
        return report.call(item.get(areaFor(item, step.dataArea)));
    }
    case Command::Set:
        return report.call(catalogue.find(step.item).set(step.value, step.operation, step.dataArea));
    case Command::Trace:
        return traceSource == HubSession::TraceSource::Board ? report.traces(Board::traces()) : std::string();
    }
    return {};
}

} // namespace

std::string HubSession::run(const Options &options, const Report &report, TraceSource traceSource)
{
    Board::boot(options.boardPath);
    PluginLoader::load(options.pluginPath ? *options.pluginPath : PluginLoader::defaultPath());
    PluginCatalogue catalogue = PluginCatalogue::collect();
    std::vector<std::string> outputs;
    for (const Step &step : options.steps)
        outputs.push_back(runStep(step, catalogue, report, traceSource));
    Board::save();
    return outputs.size() == 1 ? outputs.front() : report.sequence(outputs);
}
