#include "tools/zlhub/ListCommand.h"

#include "tools/zlhub/ItemCalls.h"

#include <vector>

namespace zlhub {

CLI::App &ListCommand::define(CLI::App &app)
{
    CLI::App &command = *app.add_subcommand(name(), "list the registered items with their current values");
    command.add_flag("--wide", wide_,
                     "every column in full (group, kind, raw base and step, hex values) rather than within "
                     "120 columns");
    return command;
}

// Each item's status is shown, not judged: a list is never refused.
StepOutput ListCommand::run(const RunContext &context)
{
    std::vector<ListRow> rows;
    for (const HubItem &item : context.catalogue.items())
        rows.push_back({&item, item.get(ItemCalls::areaFor(item, std::nullopt))});
    return {context.report.list(rows, wide_), std::nullopt};
}

} // namespace zlhub
