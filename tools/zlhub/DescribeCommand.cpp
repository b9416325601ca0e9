#include "tools/zlhub/DescribeCommand.h"

#include "tools/zlhub/ItemCalls.h"

namespace zlhub {

CLI::App &DescribeCommand::define(CLI::App &app)
{
    CLI::App &command = *app.add_subcommand(name(), "print an item's descriptor");
    ItemCalls::addItemArgument(command, itemText_);
    return command;
}

void DescribeCommand::plan(const PluginCatalogue &catalogue)
{
    item_ = &catalogue.find(itemText_);
}

StepOutput DescribeCommand::run(const RunContext &context)
{
    return {context.report.describe(*item_), std::nullopt};
}

} // namespace zlhub
