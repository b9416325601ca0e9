#include "tools/zlhub/HubSession.h"

#include "framework/records.h"
#include "tools/zlhub/Board.h"
#include "tools/zlhub/PluginCatalogue.h"
#include "tools/zlhub/PluginLoader.h"

namespace {

// Kind 0x0D items exchange structured data; `list` lends them an area this large.
constexpr size_t listDataAreaSize = 256;
constexpr uint32_t dataKind = 0x0D;

std::string runCommand(const Options &options, const PluginCatalogue &catalogue, const Report &report,
                       HubSession::TraceSource traceSource)
{
    switch (options.command) {
    case Command::List: {
        std::vector<ListRow> rows;
        for (const HubItem &item : catalogue.items()) {
            std::optional<std::vector<uint8_t>> area;
            if (ItemKind(item.id()) == dataKind)
                area.emplace(listDataAreaSize, 0);
            rows.push_back({&item, item.get(area)});
        }
        return report.list(rows);
    }
    case Command::Describe:
        return report.describe(catalogue.find(options.item));
    case Command::Get:
        return report.call(catalogue.find(options.item).get(options.dataArea));
    case Command::Set:
        return report.call(
            catalogue.find(options.item).set(options.value, options.operation, options.dataArea));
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
    std::string output = runCommand(options, catalogue, report, traceSource);
    Board::save();
    return output;
}
