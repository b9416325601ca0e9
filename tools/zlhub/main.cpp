// zlhub: a host for the zlbios32 plug-in over the simulated board.
#include "tools/common/Console.h"
#include "tools/common/ToolError.h"
#include "tools/zlhub/CommandLine.h"
#include "tools/zlhub/HubSession.h"
#include "tools/zlhub/JsonReport.h"
#include "tools/zlhub/TextReport.h"

#if defined(_WIN32)
#include "tools/zlhub/DebuggeeRunner.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>

namespace zlhub {

namespace {

int run(Options &options)
{
    TextReport text;
    JsonReport json;
    const Report &report = options.json ? static_cast<const Report &>(json) : text;
#if defined(_WIN32)
    // The run's only command may work in this process, with no board and no plug-in (hold-mutex: for
    // the plug-in of another process to wait for).
    if (options.steps.size() == 1) {
        if (std::optional<Tool::Outcome> outcome = options.steps.front()->runWithoutBoard()) {
            if (outcome->message)
                std::fprintf(stderr, "zlhub: %s\n", outcome->message->c_str());
            return outcome->exitCode;
        }
    }
    if (!options.child) {
        // Ctrl-C reaches both processes of the console: the working process decides what it ends (a
        // watch ends after its round, saves the board and exits 130), so this one waits for it
        // rather than ending, which would end the working process with it, unsaved.
        std::signal(SIGINT, SIG_IGN);
        DebuggeeRunner::Outcome outcome = DebuggeeRunner::run(CommandLine::childMarker);
        if (outcome.exitCode == 0 && options.hasCommand("trace"))
            Console::print(report.traces(outcome.traces));
        return static_cast<int>(outcome.exitCode);
    }
    Tool::Outcome outcome = HubSession::run(options, report, TraceSource::Debugger);
#else
    Tool::Outcome outcome = HubSession::run(options, report, TraceSource::Board);
#endif
    Console::print(outcome.text);
    if (outcome.message)
        std::fprintf(stderr, "zlhub: %s\n", outcome.message->c_str());
    if (outcome.saveFailure)
        std::fprintf(stderr, "zlhub: %s\n", outcome.saveFailure->c_str());
    return outcome.exitCode;
}

} // namespace

} // namespace zlhub

int main(int argc, char **argv)
{
#if defined(_WIN32)
    // Traces end in "\r\n" already; text mode would double the carriage return.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // A plug-in that cannot be loaded is reported on stderr, not in a dialog box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
#endif
    zlhub::CommandLine commandLine;
    switch (commandLine.parse(argc, argv)) {
    case zlhub::CommandLine::Outcome::Help:
        Console::print(commandLine.text());
        return 0;
    case zlhub::CommandLine::Outcome::Error:
        return Console::fail("zlhub", commandLine.text());
    case zlhub::CommandLine::Outcome::Run:
        break;
    }
    try {
        return zlhub::run(commandLine.options());
    } catch (const ToolError &error) {
        return Console::fail("zlhub", error.what());
    } catch (const std::exception &error) {
        return Console::fail("zlhub", error.what());
    }
}
