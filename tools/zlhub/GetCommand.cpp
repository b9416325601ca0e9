#include "tools/zlhub/GetCommand.h"

#include "tools/zlhub/ItemCalls.h"
#include "tools/zlhub/ValueParser.h"

#include <fmt/format.h>

namespace zlhub {

CLI::App &GetCommand::define(CLI::App &app)
{
    CLI::App &command = *app.add_subcommand(name(), "read an item");
    ItemCalls::addItemArgument(command, itemText_);
    dataArea_.define(command);
    command.add_option(
        "--value", valueText_,
        "the value the item's record carries in (the fan index of VEXFAN Multi Source Switch)");
    return command;
}

std::string GetCommand::check()
{
    if (!valueText_.empty()) {
        auto value = ValueParser::parseValue(valueText_);
        if (!value)
            return fmt::format("malformed value \"{}\": expected a decimal number (may be negative) or "
                               "0x-prefixed hex that fits 32 bits",
                               valueText_);
        value_ = *value;
    }
    return dataArea_.check();
}

void GetCommand::plan(const PluginCatalogue &catalogue)
{
    item_ = &catalogue.find(itemText_);
}

StepOutput GetCommand::run(const RunContext &context)
{
    CallResult result = item_->get(ItemCalls::areaFor(*item_, dataArea_.area()), value_);
    return {context.report.call(*item_, result), ItemCalls::refusal(*item_, result.status, "get")};
}

} // namespace zlhub
