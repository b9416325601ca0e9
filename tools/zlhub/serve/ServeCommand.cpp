/*
 * Turns the words of the serve command line into the settings of an HTTP service and runs that
 * service until it ends. The options are bound straight to members by define, and check then turns
 * the address and history texts into the address_, port_ and history_ that runSession hands on.
 * The order is therefore define, parsing, check, runSession: without check the service would get
 * port 0 and a history of 0 seconds. On Windows the session is refused instead.
 */
#include "tools/zlhub/serve/ServeCommand.h"

#include "tools/zlhub/Options.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#if !defined(_WIN32)
#include "tools/zlhub/serve/Service.h"

#include <arpa/inet.h>
#endif

namespace zlhub {

namespace {

// Both bounds are themselves allowed, and the refusal in check prints them.
constexpr double kShortestInterval = 0.1;
constexpr double kLongestInterval = 3600;
// The ring's samples at most: 24 hours at 0.1 s, or 10 days at 1 s.
constexpr double kMostSamples = 864000;

} // namespace

// The last letter picks the scale and the rest must be a number: "90m" is 90 * 60 = 5400 seconds,
// "1.5h" is also 5400, and "600" keeps the scale of 1. Zero, negative and infinite numbers give
// null.
std::optional<double> ServeCommand::parseDuration(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    double scale = 1;
    std::string number = text;
    switch (text.back()) {
    case 's':
        number.pop_back();
        break;
    case 'm':
        scale = 60;
        number.pop_back();
        break;
    case 'h':
        scale = 3600;
        number.pop_back();
        break;
    case 'd':
        scale = 86400;
        number.pop_back();
        break;
    default:
        break;
    }
    char *end = nullptr;
    double value = std::strtod(number.c_str(), &end);
    // strtod stops at the first character it cannot use, so end must reach the end of the text:
    // "10x" stops at the x and is refused. A lone "h" leaves an empty number, which strtod alone
    // would report as 0.
    if (number.empty() || end != number.c_str() + number.size() || !std::isfinite(value) || !(value > 0))
        return std::nullopt;
    return value * scale;
}

// CLI11 keeps references to the members, so this object must outlive the parse. The members'
// initial values are the defaults shown in the help.
CLI::App &ServeCommand::define(CLI::App &app)
{
    CLI::App &command = *app.add_subcommand(
        name(), "serve the board over HTTP (a JSON API, /metrics and the dashboard) until SIGINT or SIGTERM");
    command
        .add_option("--listen", listenText_,
                    "ADDRESS:PORT to listen on; port 0 takes a free port (printed on stderr). An "
                    "address outside 127.0.0.0/8 needs the token on every request")
        ->capture_default_str();
    command.add_option("--interval", interval_, "seconds between sampling rounds (0.1 to 3600)")
        ->capture_default_str();
    command.add_option("--history", historyText_, "how long the sensor history keeps, e.g. 24h, 90m, 600s")
        ->capture_default_str();
    command.add_flag("--allow-writes", allowWrites_,
                     "let PUT /api/items/ID set items, each with the token (Authorization: Bearer TOKEN)");
    command.add_option("--token-file", tokenFile_,
                       "the token's file: read when it exists (mode 0600), else made there (default: a new "
                       "file in $XDG_RUNTIME_DIR or the temporary folder, removed at the end)");
    // An empty group name keeps an option out of the help, while it still parses.
    command
        .add_option("--virtual-start", virtualStart_,
                    "run the rounds back to back on a virtual clock from "
                    "this Unix time (tests)")
        ->group("");
    command.add_option("--rounds", rounds_, "stop sampling after N rounds (tests)")->group("");
    return command;
}

// Gives an empty text when all is well, else the message for the first mistake found. A refusal
// may leave address_ and port_ already set.
std::string ServeCommand::check()
{
    size_t colon = listenText_.rfind(':');
    if (colon == std::string::npos)
        return fmt::format("--listen {}: expected ADDRESS:PORT, e.g. 127.0.0.1:8730", listenText_);
    address_ = listenText_.substr(0, colon);
    std::string portText = listenText_.substr(colon + 1);
    char *end = nullptr;
    // A number too large for a long comes back as the largest long, so the range test below
    // refuses it too.
    long port = std::strtol(portText.c_str(), &end, 10);
    if (portText.empty() || end != portText.c_str() + portText.size() || port < 0 || port > 65535)
        return fmt::format("--listen {}: the port is not a number from 0 to 65535", listenText_);
    port_ = static_cast<int>(port);
#if !defined(_WIN32)
    in_addr parsed{};
    // Takes only a dotted IPv4 address: "localhost", an IPv6 address and the empty address of
    // ":8730" are refused here.
    if (inet_pton(AF_INET, address_.c_str(), &parsed) != 1)
        return fmt::format("--listen {}: the address is not an IPv4 address such as 127.0.0.1", listenText_);
#endif
    // Written as a negated range so that a NaN, which fails both comparisons, is refused as well.
    if (!(interval_ >= kShortestInterval && interval_ <= kLongestInterval))
        return fmt::format("--interval {} out of range: expected {} to {} seconds", interval_,
                           kShortestInterval, kLongestInterval);
    std::optional<double> history = parseDuration(historyText_);
    if (!history)
        return fmt::format("--history {}: expected a duration such as 24h, 90m or 600s", historyText_);
    // 24h at 0.1 s is 864000 intervals and passes; 25h at 0.1 s is 900000 and does not. The bound
    // on the ring's bytes is checked later, when SensorHistory is made.
    if (*history < interval_ || *history / interval_ > kMostSamples)
        return fmt::format("--history {}: expected at least one interval and at most {} intervals",
                           historyText_, kMostSamples);
    history_ = *history;
    if (rounds_ && *rounds_ == 0)
        return "--rounds 0: expected at least one round";
    return {};
}

#if defined(_WIN32)
std::optional<Tool::Outcome> ServeCommand::runWithoutBoard()
{
    return Tool::Outcome::refused("", "serve is not built for Windows: run the Linux zlhub", 1);
}

std::optional<Tool::Outcome> ServeCommand::runSession(const Options &)
{
    return Tool::Outcome::refused("", "serve is not built for Windows: run the Linux zlhub", 1);
}
#else
// Options that serve cannot honour are refused before the service is made. Errors thrown while it
// is made or started, such as a port in use, pass through to the caller.
std::optional<Tool::Outcome> ServeCommand::runSession(const Options &options)
{
    if (options.system)
        return Tool::Outcome::refused("", "serve runs on a simulated board's profile, not --system", 1);
    if (options.recordPath)
        return Tool::Outcome::refused("", "serve makes no recording: --record is for one run's calls", 1);
    serve::ServiceOptions service;
    service.boardPath = options.boardPath;
    service.pluginPath = options.pluginPath;
    service.address = address_;
    service.port = port_;
    service.interval = interval_;
    service.history = history_;
    service.allowWrites = allowWrites_;
    service.tokenFile = tokenFile_;
    service.virtualStart = virtualStart_;
    service.rounds = rounds_;
    // Making the service reads or makes the token and boots the board; run then binds the port and
    // blocks. The object is local, so a token file made for this run goes when the function is
    // left.
    serve::Service server(std::move(service));
    Tool::Outcome outcome;
    outcome.exitCode = server.run();
    return outcome;
}
#endif

} // namespace zlhub
