#include "tools/zlhub/TraceCommand.h"

#include "tools/common/Board.h"

namespace zlhub {

CLI::App &TraceCommand::define(CLI::App &app)
{
    return *app.add_subcommand(name(), "print the traces the plug-in wrote");
}

// Under Windows the debugging parent prints the traces once the run ended; this part is empty then.
StepOutput TraceCommand::run(const RunContext &context)
{
    if (context.traceSource == TraceSource::Board)
        return {context.report.traces(Board::traces()), std::nullopt};
    return {std::string(), std::nullopt};
}

} // namespace zlhub
