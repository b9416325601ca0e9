#include "tools/zlflash/HistoryCommand.h"

#include "tools/common/Board.h"
#include "tools/common/ToolError.h"
#include "tools/common/UtcTime.h"
#include "tools/zlflash/Flags.h"
#include "tools/zlflash/History.h"
#include "tools/zlflash/Report.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>

namespace zlflash {

namespace History {

std::string now()
{
    return UtcTime::now(false);
}

} // namespace History

CLI::App &HistoryCommand::define(CLI::App &app)
{
    return *app.add_subcommand(name(),
                               "list the updates recorded on the board: time, capsule and its SHA-256, "
                               "version, result and the blocks written");
}

Outcome HistoryCommand::run(const Invocation &invocation)
{
    if (!History::available())
        throw ToolError(
            "this build cannot read the board's update history: ZLIO.dll exports no board classes "
            "(the Linux build lists it)");
    Board::boot(invocation.boardPath);
    const std::vector<History::Entry> entries = History::entries();
    if (invocation.json) {
        Report::Json updates = Report::Json::array();
        for (const History::Entry &e : entries) {
            Report::Json entry{
                {"time", e.time},
                {"capsule", e.capsule},
                {"sha256", e.sha256},
                {"version", e.version.empty() ? Report::Json(nullptr) : Report::Json(e.version)},
                {"date", e.date.empty() ? Report::Json(nullptr) : Report::Json(e.date)},
                {"callerId", e.callerId},
                {"flags", e.flags}};
            Report::addResult(entry, e.result);
            entry["eraseCount"] = e.eraseCount;
            entry["writeCount"] = e.writeCount;
            entry["skipCount"] = e.skipCount;
            entry["failedCount"] = e.failedCount;
            updates.push_back(std::move(entry));
        }
        return Outcome(JsonStyle::document(Report::Json{{"updates", updates}}));
    }
    if (entries.empty())
        return Outcome(std::string(invocation.boardPath
                                       ? "no update recorded on this board\n"
                                       : "no update recorded: the built-in board keeps none (give "
                                         "--board)\n"));
    std::string text;
    for (std::size_t i = 0; i < entries.size(); i++) {
        const History::Entry &e = entries[i];
        if (i > 0)
            text += "\n";
        text += Report::line(fmt::format("update {}", i + 1), e.time);
        text += Report::line("capsule", e.capsule);
        text += Report::line("sha256", e.sha256);
        text += Report::line("firmware", e.version.empty() ? std::string("(no version block)")
                                                           : fmt::format("{} ({})", e.version, e.date));
        text += Report::line("caller", fmt::format("0x{:08X}", e.callerId));
        text += Report::line("flags", fmt::format("0x{:08X} ({})", e.flags, Flags::describe(e.flags)));
        text += Report::line("result", fmt::format("0x{:08X} ({})", e.result, Report::meaning(e.result)));
        text += Report::line("blocks", fmt::format("{} written, {} erased, {} skipped, {} failed",
                                                   e.writeCount, e.eraseCount, e.skipCount, e.failedCount));
    }
    return Outcome(text);
}

} // namespace zlflash
