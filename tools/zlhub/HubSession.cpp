#include "tools/zlhub/HubSession.h"

#include "tools/common/Board.h"
#include "tools/common/ToolError.h"
#include "tools/zlhub/ItemText.h"
#include "tools/zlhub/PluginCatalogue.h"
#include "tools/zlhub/PluginLoader.h"
#include "tools/zlhub/SubValues.h"
#include "zl/records.h"

#include <fmt/format.h>

namespace zlhub {

namespace {

// Kind 0x0D items exchange structured data: a get that brings no area of its
// own is lent one.
std::optional<std::vector<uint8_t>> areaFor(const HubItem &item,
                                            const std::optional<std::vector<uint8_t>> &given)
{
    if (given || ItemKind(item.id()) != SubValues::dataKind)
        return given;
    return std::vector<uint8_t>(SubValues::defaultAreaSize, 0);
}

// Sub-values are meaningful to a structured item only. Any other item would
// take the pairs as a data area it ignores and the value that --sub lets the
// command line leave out (0) as its new setting.
void requireStructured(const HubItem &item)
{
    uint32_t kind = ItemKind(item.id());
    if (kind == SubValues::dataKind)
        return;
    std::string named = item.name() ? fmt::format("\"{}\" (0x{:08X})", *item.name(), item.id())
                                    : fmt::format("0x{:08X}", item.id());
    throw ToolError(
        fmt::format("--sub is for structured items (kind 0x{:02X}) only, but item {} is of kind {}",
                    SubValues::dataKind, named, ItemText::kind(item.id())));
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
    case Command::Set: {
        const HubItem &item = catalogue.find(step.item);
        if (step.subValues)
            requireStructured(item);
        return report.call(item.set(step.value, step.operation, step.dataArea));
    }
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

} // namespace zlhub
