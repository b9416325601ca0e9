// `zlhub serve`'s HTTP service: the cpp-httplib server, its routes, the checks every request passes
// before a route sees it, and the board behind them on the worker thread (docs/service.md).
#pragma once

#include "tools/zlhub/PluginCatalogue.h"
#include "tools/zlhub/serve/BoardWorker.h"
#include "tools/zlhub/serve/GuardedServer.h"
#include "tools/zlhub/serve/ServeToken.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zlhub::serve {

struct ServiceOptions {
    std::optional<std::string> boardPath;  // null: the built-in default board
    std::optional<std::string> pluginPath; // null: the plug-in beside zlhub
    std::string address = "127.0.0.1";
    int port = 8730; // 0: any free port
    double interval = 1;
    double history = 86400;
    bool allowWrites = false;
    std::optional<std::string> tokenFile;
    // The rounds run back to back on a virtual clock starting at this Unix time, null for real time.
    std::optional<double> virtualStart;
    std::optional<uint64_t> rounds; // the rounds end after this many, null for no end
};

// What a job of the worker answers a request with.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

class BoardState;
class EntryGuard;

class Service {
  public:
    // A request's wait for the worker: past it the request is answered 503.
    static constexpr std::chrono::milliseconds kJobDeadline{10000};
    static constexpr size_t kMaxBody = 16 * 1024;
    static constexpr size_t kMaxQuery = 1024;
    static constexpr time_t kReadTimeoutSeconds = 5;
    static constexpr time_t kWriteTimeoutSeconds = 5;
    static constexpr size_t kThreads = 64;

    // Loads the board and the plug-in (ToolError when they cannot be), makes or reads the token.
    explicit Service(ServiceOptions options);
    ~Service();

    // Serves until SIGINT or SIGTERM (blocked in every thread; a thread of its own waits for them),
    // then stops as docs/service.md says. The exit code.
    int run();

    // For the routes of other parts (the dashboard): the server, on which each request has passed
    // the checks of every request already, and a job on the worker.
    httplib::Server &server() { return server_; }
    std::optional<Reply> onWorker(std::function<Reply()> job);
    // The same for a read whose answer is the same for every request that waits for it (the list of
    // items): a request that comes while such a read waits for the worker waits for that one, so the
    // board is read once however many clients ask at once.
    std::optional<Reply> sharedOnWorker(std::function<Reply()> job);
    bool allowsWrites() const { return options_.allowWrites; }
    // For a job on the worker: the loaded plug-in's items.
    const PluginCatalogue &catalogue() const;
    // The board's profile; null for the built-in default board.
    const std::optional<std::string> &boardPath() const { return options_.boardPath; }
    // Whether the request carries the token (constant time); for a route that writes.
    bool authorised(const httplib::Request &request) const;

    static void json(httplib::Response &response, int status, const std::string &body);
    static void error(httplib::Response &response, int status, const std::string &message);

  private:
    void defineRoutes();
    bool checkRequest(const httplib::Request &request, httplib::Response &response);
    bool isAllowedHost(const std::string &host) const;
    bool isCrossSite(const httplib::Request &request) const;
    void answer(httplib::Response &response, std::optional<Reply> reply);
    std::string metrics() const;

    ServiceOptions options_;
    bool loopback_;
    std::unique_ptr<ServeClock> clock_;
    std::unique_ptr<EntryGuard> guard_;
    bool guardOwned_ = false; // touched by the worker only
    std::unique_ptr<BoardState> board_;
    std::unique_ptr<BoardWorker> worker_;
    std::optional<ServeToken> token_;
    GuardedServer server_{kThreads, kMaxBody * 2};
    int boundPort_ = 0;

    struct SharedRead;
    std::mutex sharedMutex_;
    std::shared_ptr<SharedRead> pendingRead_;

    std::atomic<uint64_t> requests_{0};
    std::atomic<uint64_t> refused_{0};
    std::atomic<uint64_t> timedOut_{0};
};

// Registers the dashboard's routes (`/`, `/static/...` and any of its own) on the service. The
// service calls it once before it starts listening; a build without the dashboard has one that
// registers nothing.
void registerDashboard(Service &service);

} // namespace zlhub::serve
