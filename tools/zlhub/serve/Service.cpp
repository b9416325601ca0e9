#include "tools/zlhub/serve/Service.h"

#include "sim/firmware/DefaultRom.h"
#include "tools/common/Board.h"
#include "tools/common/BoardLock.h"
#include "tools/common/JsonStyle.h"
#include "tools/common/ToolError.h"
#include "tools/zlhub/GetCommand.h"
#include "tools/zlhub/ItemCalls.h"
#include "tools/zlhub/JsonReport.h"
#include "tools/zlhub/ListCommand.h"
#include "tools/zlhub/PluginCatalogue.h"
#include "tools/zlhub/PluginLoader.h"
#include "tools/zlhub/SetCommand.h"
#include "tools/zlhub/serve/HistoryReport.h"
#include "tools/zlhub/serve/SamplingRound.h"
#include "tools/zlhub/serve/SensorHistory.h"
#include "zl/zlio.h"

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <variant>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace zlhub::serve {

using Json = JsonStyle::Json;

// What identifies a version of a file that is replaced by rename: its inode, size and time.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;

    static FileStamp of(const std::string &path)
    {
        struct stat info {};
        FileStamp stamp;
        if (::stat(path.c_str(), &info) != 0)
            return stamp;
        stamp.exists = true;
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.size = info.st_size;
        stamp.modifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        return stamp;
    }
    bool operator==(const FileStamp &) const = default;
};

namespace {

std::string errorBody(const std::string &message)
{
    return JsonStyle::document(Json{{"error", message}});
}

// What a 413 of the HTTP library says: a form-encoded body (what curl -d sends) has the library's own
// bound, below the service's.
std::string bodyTooLarge(const httplib::Request &request)
{
    if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
        return fmt::format("the body is larger than {} bytes, the bound for a form-encoded body "
                           "(Content-Type application/x-www-form-urlencoded); send it as application/json, "
                           "up to {} bytes",
                           CPPHTTPLIB_FORM_URL_ENCODED_PAYLOAD_MAX_LENGTH, Service::kMaxBody);
    return fmt::format("the body is larger than {} bytes", Service::kMaxBody);
}

bool isLoopback(const std::string &address)
{
    return address.rfind("127.", 0) == 0 || address == "::1" || address == "localhost";
}

} // namespace

// Sees every call of an item's get and set entry the process makes: counts each that starts while
// another is inside the plug-in, or on a thread other than the one that owns it (the worker, once it
// runs). It is how the one-thread rule is checked, whatever code path made the call.
class EntryGuard : public HostCallObserver {
  public:
    EntryGuard() { setHostCallObserver(this); }
    ~EntryGuard() { setHostCallObserver(nullptr); }

    // From now on only the calling thread may enter the plug-in.
    void own() { owner_.store(std::this_thread::get_id()); }
    uint64_t overlaps() const { return overlaps_.load(); }

    void described(uint32_t, const ItemDescriptor &) override {}
    void itemCall(const char *, uint32_t, bool start, const ItemStatus &) override
    {
        if (!start) {
            inside_.fetch_sub(1);
            return;
        }
        const std::thread::id owner = owner_.load();
        if (inside_.fetch_add(1) != 0 || (owner != std::thread::id() && owner != std::this_thread::get_id()))
            overlaps_.fetch_add(1);
    }

  private:
    std::atomic<std::thread::id> owner_{};
    std::atomic<int> inside_{0};
    std::atomic<uint64_t> overlaps_{0};
};

// The board, the loaded plug-in and what the rounds read: touched on the worker thread only, but for
// the latest round's texts, which request threads read under `latestMutex`.
class BoardState {
  public:
    BoardState(const ServiceOptions &options) : options_(options) {}

    // Boots the board from its profile and loads the plug-in, under the board's lock.
    void load()
    {
        std::unique_ptr<BoardLock::Hold> lock =
            options_.boardPath ? BoardLock::take(*options_.boardPath, "zlhub") : nullptr;
        bootAndLoad();
        // A profile that could not be saved would refuse every write after it was made.
        if (options_.allowWrites)
            Board::checkSave();
        latestSensors_ = report_.sensors(Sensors::read(*catalogue_));
        // The ring's memory is taken now, once, for the whole run.
        try {
            history_ =
                std::make_unique<SensorHistory>(sampling_->channels(), options_.interval, options_.history);
        } catch (const std::invalid_argument &mistake) {
            throw ToolError(fmt::format("--history: {}", mistake.what()));
        }
    }

    // Before each job and round: the board's changes by another tool taken up, the board's clock
    // advanced by the time passed since the last.
    void beforeWork(double now)
    {
        if (options_.boardPath && FileStamp::of(*options_.boardPath) != stamp_) {
            try {
                std::unique_ptr<BoardLock::Hold> lock = BoardLock::take(*options_.boardPath, "zlhub");
                // Still changed once the lock is held (the other tool may have been saving meanwhile).
                if (FileStamp::of(*options_.boardPath) != stamp_) {
                    bootAndLoad();
                    reloads_++;
                }
            } catch (const ToolError &failure) {
                // A profile another tool left malformed, or a lock it kept too long: the board that
                // was booted stays (a boot that fails keeps it), and the service tries again once the
                // profile changes again.
                stamp_ = FileStamp::of(*options_.boardPath);
                std::fprintf(stderr,
                             "zlhub: the board's profile changed but was not taken up, so the board "
                             "stays as it was: %s\n",
                             failure.what());
            }
        }
        if (lastTime_) {
            double passed = std::clamp(now - *lastTime_, 0.0, 86400.0);
            auto ms = static_cast<uint32_t>(passed * 1000);
            if (ms > 0) {
                Board::sleep(ms);
                *lastTime_ += ms / 1000.0;
            }
        } else {
            lastTime_ = now;
        }
    }

    void round(double time)
    {
        Sample sample = sampling_->take(time);
        // What the round read, as sensors shows it: the board is read once a round, not twice.
        std::string sensors = report_.sensors(sampling_->readings());
        std::lock_guard<std::mutex> lock(latestMutex);
        history_->append(sample);
        latestSensors_ = std::move(sensors);
    }

    // A write that succeeded: the board saved at once, under its lock. The failure's text, or empty.
    std::string saveNow()
    {
        if (!options_.boardPath)
            return {};
        std::unique_ptr<BoardLock::Hold> lock;
        try {
            lock = BoardLock::take(*options_.boardPath, "zlhub");
        } catch (const ToolError &failure) {
            // Another tool kept the board past the wait: the write goes from the board in memory too,
            // or it would be served, and saved by the next write, as if made. The profile is only
            // ever replaced by rename, so it reads whole without the lock.
            bootAndLoad();
            return fmt::format("the board was not saved, so the write was undone: {}", failure.what());
        }
        if (FileStamp::of(*options_.boardPath) != stamp_) {
            // Another tool changed the profile since the service loaded it; this write was made on the
            // board as it was before. Its change is kept, the write is not.
            bootAndLoad();
            return "another tool changed the board while the write was made, so the write was not kept; "
                   "the board is as the other tool left it";
        }
        try {
            Board::save();
        } catch (const ToolError &failure) {
            bootAndLoad();
            return fmt::format("the board was not saved, so the write was undone: {}", failure.what());
        }
        stamp_ = FileStamp::of(*options_.boardPath);
        return {};
    }

    // A write that was refused: what it may have changed of the board in memory goes, the board
    // booted again from its profile, as it was.
    void undo()
    {
        if (options_.boardPath) {
            std::unique_ptr<BoardLock::Hold> lock = BoardLock::take(*options_.boardPath, "zlhub");
            bootAndLoad();
        } else {
            bootAndLoad();
        }
    }

    // The list of items, read afresh when the one kept is older than an interval or the board
    // changed since (a write, another tool's change): like the rounds, the lists read the board at
    // most once an interval however many clients ask.
    std::string list(double now, const std::function<std::string()> &read)
    {
        if (!list_ || now - listTime_ >= options_.interval || now < listTime_) {
            list_ = read();
            listTime_ = now;
        }
        return *list_;
    }
    // After a write, refused or not.
    void forgetList() { list_.reset(); }

    const PluginCatalogue &catalogue() const { return *catalogue_; }
    const JsonReport &report() const { return report_; }
    uint64_t reloads() const { return reloads_; }

    std::string latestSensors()
    {
        std::lock_guard<std::mutex> lock(latestMutex);
        return latestSensors_;
    }
    // `use` with the history, which the worker does not append to meanwhile.
    template <class F> auto withHistory(F use)
    {
        std::lock_guard<std::mutex> lock(latestMutex);
        return use(history_.get());
    }

  private:
    void bootAndLoad()
    {
        Board::boot(options_.boardPath);
        sampling_.reset();
        PluginLoader::reload(options_.pluginPath ? *options_.pluginPath : PluginLoader::defaultPath());
        catalogue_ = std::make_unique<PluginCatalogue>(PluginCatalogue::collect());
        sampling_ = std::make_unique<SamplingRound>(*catalogue_);
        if (options_.boardPath)
            stamp_ = FileStamp::of(*options_.boardPath);
        lastTime_.reset();
        list_.reset();
    }

    const ServiceOptions &options_;
    JsonReport report_;
    std::unique_ptr<PluginCatalogue> catalogue_;
    std::unique_ptr<SamplingRound> sampling_;
    FileStamp stamp_;
    std::optional<double> lastTime_;
    std::optional<std::string> list_;
    double listTime_ = 0;
    uint64_t reloads_ = 0;

    std::mutex latestMutex;
    std::string latestSensors_;
    std::unique_ptr<SensorHistory> history_;
};

namespace {

// A command of zlhub's run on the loaded items with the words its command line would take: the same
// checks, the same messages and the same JSON document as `zlhub --json COMMAND ...`.
struct StepAnswer {
    int status;
    std::string body;
};

StepAnswer runStep(Command &command, std::vector<std::string> words, BoardState &board, int refusedStatus)
{
    CLI::App app;
    command.define(app);
    words.insert(words.begin(), command.name());
    std::reverse(words.begin(), words.end());
    try {
        app.parse(words);
    } catch (const CLI::ParseError &failure) {
        return {400, errorBody(failure.what())};
    }
    if (std::string mistake = command.check(); !mistake.empty())
        return {400, errorBody(mistake)};
    try {
        command.plan(board.catalogue());
    } catch (const ItemRefused &refusal) {
        return {refusedStatus, errorBody(refusal.message)};
    } catch (const ToolError &failure) {
        return {400, errorBody(failure.what())};
    }
    const RunContext context{board.catalogue(), board.report(), TraceSource::Board, true};
    StepOutput output = command.run(context);
    command.runEnded();
    if (output.refusal) {
        Json body{{"error", *output.refusal}};
        if (output.text)
            body["report"] = Json::parse(*output.text);
        return {refusedStatus, JsonStyle::document(body)};
    }
    return {200, output.text ? *output.text : std::string()};
}

// The item of a path, 404 when the plug-in registered none such.
std::optional<StepAnswer> findItem(BoardState &board, const std::string &item)
{
    try {
        board.catalogue().find(item);
    } catch (const ToolError &failure) {
        // No such item is 404; a name that matches several is the request's mistake.
        const bool unknown = std::string_view(failure.what()).starts_with("unknown item");
        return StepAnswer{unknown ? 404 : 400, errorBody(failure.what())};
    }
    return std::nullopt;
}

// The words of `set` from a write's body: {"value": "-50mV", "operation": "now", "index": true,
// "raw": true, "sub": ["offset=-50mV"], "entries": "2,0x06030012"}.
std::variant<std::vector<std::string>, std::string> setWords(const std::string &item, const std::string &body)
{
    Json request = Json::parse(body, nullptr, false);
    if (request.is_discarded())
        return std::string("the body is not JSON: expected an object such as {\"value\": \"-50mV\"}");
    if (!request.is_object())
        return std::string("the body is not a JSON object: expected one such as {\"value\": \"-50mV\"}");
    std::vector<std::string> options;
    std::optional<std::string> value;
    for (const auto &[key, field] : request.items()) {
        if (key == "value" || key == "operation" || key == "entries") {
            if (!field.is_string())
                return fmt::format("\"{}\" is not a string: expected it as the command line takes it, e.g. "
                                   "\"-50mV\", \"42x\", \"now\"",
                                   key);
            if (key == "value")
                value = field.get<std::string>();
            else
                options.push_back(fmt::format("--{}={}", key, field.get<std::string>()));
        } else if (key == "index" || key == "raw") {
            if (!field.is_boolean())
                return fmt::format("\"{}\" is not true or false", key);
            if (field.get<bool>())
                options.push_back("--" + key);
        } else if (key == "sub") {
            if (!field.is_array())
                return std::string("\"sub\" is not a list: expected [\"KEY=VALUE\", ...]");
            for (const Json &sub : field) {
                if (!sub.is_string())
                    return std::string("an entry of \"sub\" is not a string: expected \"KEY=VALUE\"");
                options.push_back("--sub=" + sub.get<std::string>());
            }
        } else {
            return fmt::format("unknown field \"{}\": expected value, operation, index, raw, sub or entries",
                               key);
        }
    }
    options.push_back("--");
    options.push_back(item);
    if (value)
        options.push_back(*value);
    return options;
}

// The installed firmware's version block, read through the flash window as the update library reads it.
Json firmwareJson()
{
    constexpr PHYS kFlashWindow = 0xFF000000;
    HANDLE handle = nullptr;
    const auto *block = static_cast<const uint8_t *>(
        MapPhysToLin(kFlashWindow + sim::kVersionBlockOffset, sim::kVersionBlockSize, &handle));
    if (block == nullptr)
        return Json();
    std::vector<uint8_t> bytes(block, block + sim::kVersionBlockSize);
    UnmapPhysicalMemory(handle, const_cast<uint8_t *>(block));
    auto text = [&](size_t at, size_t size) {
        const char *start = reinterpret_cast<const char *>(bytes.data() + at);
        return std::string(start, strnlen(start, size));
    };
    if (std::memcmp(bytes.data(), "$BOOTEFI$", 9) != 0)
        return Json();
    return Json{{"version", text(sim::kVersionBiosVersion, sim::kVersionBiosVersionSize)},
                {"releaseDate", text(sim::kVersionReleaseDate, sim::kVersionReleaseDateSize)},
                {"model", text(sim::kVersionModel, sim::kVersionModelSize)},
                {"customer", text(sim::kVersionCustomer, sim::kVersionCustomerSize)},
                {"projectCode", text(sim::kVersionProjectCode, sim::kVersionProjectCodeSize)}};
}

} // namespace

Service::Service(ServiceOptions options)
    : options_(std::move(options)), loopback_(isLoopback(options_.address))
{
    if (options_.virtualStart)
        clock_ = std::make_unique<VirtualClock>(*options_.virtualStart);
    else
        clock_ = std::make_unique<RealClock>();
    if (options_.allowWrites || !loopback_ || options_.tokenFile)
        token_.emplace(ServeToken::fromFile(options_.tokenFile ? *options_.tokenFile : defaultTokenPath()));
    guard_ = std::make_unique<EntryGuard>();
    board_ = std::make_unique<BoardState>(options_);
    board_->load();
    BoardWorker::Duties duties;
    duties.beforeWork = [this](double now) {
        if (!guardOwned_) {
            guard_->own();
            guardOwned_ = true;
        }
        board_->beforeWork(now);
    };
    duties.round = [this](double time) { board_->round(time); };
    worker_ = std::make_unique<BoardWorker>(*clock_, options_.interval, std::move(duties), options_.rounds);
    defineRoutes();
}

Service::~Service() = default;

void Service::json(httplib::Response &response, int status, const std::string &body)
{
    response.status = status;
    response.set_content(body, "application/json");
}

void Service::error(httplib::Response &response, int status, const std::string &message)
{
    json(response, status, errorBody(message));
}

const PluginCatalogue &Service::catalogue() const
{
    return board_->catalogue();
}

namespace {

// A job that failed (a board that could not be booted again, a lock another tool kept) answers 500
// with what failed.
std::function<Reply()> caught(std::function<Reply()> job)
{
    return [job = std::move(job)] {
        try {
            return job();
        } catch (const std::exception &failure) {
            return Reply{500, errorBody(failure.what())};
        }
    };
}

} // namespace

std::optional<Reply> Service::onWorker(std::function<Reply()> job)
{
    return worker_->run<Reply>(caught(std::move(job)), kJobDeadline);
}

struct Service::SharedRead {
    std::promise<Reply> promise;
    std::shared_future<Reply> answer;
    std::chrono::steady_clock::time_point deadline;
    bool started = false;
};

std::optional<Reply> Service::sharedOnWorker(std::function<Reply()> job)
{
    const auto now = std::chrono::steady_clock::now();
    std::shared_ptr<SharedRead> read;
    bool fresh = false;
    {
        std::lock_guard<std::mutex> lock(sharedMutex_);
        if (pendingRead_ && !pendingRead_->started && now < pendingRead_->deadline) {
            read = pendingRead_;
        } else {
            read = std::make_shared<SharedRead>();
            read->answer = read->promise.get_future().share();
            read->deadline = now + kJobDeadline;
            pendingRead_ = read;
            fresh = true;
        }
    }
    if (fresh) {
        bool queued = worker_->post(
            [this, read, job = std::move(job)] {
                {
                    std::lock_guard<std::mutex> lock(sharedMutex_);
                    read->started = true;
                    if (pendingRead_ == read)
                        pendingRead_.reset();
                }
                read->promise.set_value(caught(job)());
            },
            read->deadline);
        if (!queued)
            return std::nullopt;
    }
    if (read->answer.wait_until(read->deadline) != std::future_status::ready)
        return std::nullopt;
    return read->answer.get();
}

void Service::answer(httplib::Response &response, std::optional<Reply> reply)
{
    if (!reply) {
        timedOut_++;
        error(response, 503,
              "the board did not answer in time; a write the board had begun is still made or refused, so "
              "read the item before trying again");
        return;
    }
    response.status = reply->status;
    response.set_content(reply->body, reply->contentType.c_str());
}

bool Service::authorised(const httplib::Request &request) const
{
    if (!token_)
        return false;
    const std::string header = request.get_header_value("Authorization");
    constexpr std::string_view scheme = "Bearer ";
    if (header.size() <= scheme.size() || header.compare(0, scheme.size(), scheme) != 0)
        return false;
    return token_->matches(std::string_view(header).substr(scheme.size()));
}

bool Service::isAllowedHost(const std::string &host) const
{
    // On every address (0.0.0.0) every request needs the token, which a rebound page does not have.
    if (options_.address == "0.0.0.0" || options_.address == "::")
        return true;
    // A client leaves out the port 80 stands for.
    auto named = [&](const std::string &name) {
        return host == fmt::format("{}:{}", name, boundPort_) || (boundPort_ == 80 && host == name);
    };
    return named(options_.address) || (options_.address == "127.0.0.1" && named("localhost"));
}

bool Service::isCrossSite(const httplib::Request &request) const
{
    const std::string site = request.get_header_value("Sec-Fetch-Site");
    if (!site.empty() && site != "same-origin" && site != "none")
        return true;
    if (request.has_header("Origin")) {
        const std::string origin = request.get_header_value("Origin");
        return origin != "http://" + request.get_header_value("Host");
    }
    return false;
}

// Every request: its query within bounds, its Host the service's own, the token where every request
// needs it, and no write from another site.
bool Service::checkRequest(const httplib::Request &request, httplib::Response &response)
{
    requests_++;
    auto refuse = [&](int status, const std::string &message) {
        refused_++;
        error(response, status, message);
        return false;
    };
    size_t question = request.target.find('?');
    if (question != std::string::npos && request.target.size() - question - 1 > kMaxQuery)
        return refuse(414, fmt::format("the query is longer than {} bytes", kMaxQuery));
    if (!isAllowedHost(request.get_header_value("Host")))
        return refuse(421, fmt::format("the request's Host is not this service's address ({}:{})",
                                       options_.address, boundPort_));
    if (!loopback_ && !authorised(request)) {
        response.set_header("WWW-Authenticate", "Bearer");
        return refuse(401, "every request needs the service's token (Authorization: Bearer TOKEN) on this "
                           "address");
    }
    if (request.method != "GET" && request.method != "HEAD" && isCrossSite(request))
        return refuse(403, "a write from another site is refused");
    return true;
}

void Service::defineRoutes()
{
    server_.set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &response) {
        return checkRequest(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                               : httplib::Server::HandlerResponse::Handled;
    });
    // A refusal the library itself made (a body too large, a malformed request line) or an unknown
    // path gets the JSON form too.
    server_.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request &request, httplib::Response &response) {
            if (!response.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            // A request the connection's stream cut off: too slow, a head or a body too large.
            if (std::optional<GuardedServer::Cut> cut = GuardedServer::currentCut()) {
                error(response, cut->status, cut->message);
                return httplib::Server::HandlerResponse::Handled;
            }
            std::string message = response.status == 404 ? "no such path"
                                  : response.status == 413
                                      ? bodyTooLarge(request)
                                      : fmt::format("refused with status {}", response.status);
            error(response, response.status, message);
            return httplib::Server::HandlerResponse::Handled;
        }));

    server_.Get("/api/items", [this](const httplib::Request &, httplib::Response &response) {
        answer(response, sharedOnWorker([this] {
                   // A list is never refused: each item's status is in it.
                   return Reply{200, board_->list(clock_->now(), [this] {
                                    ListCommand list;
                                    return runStep(list, {}, *board_, 502).body;
                                })};
               }));
    });
    server_.Get(R"(/api/items/([^/]+))",
                [this](const httplib::Request &request, httplib::Response &response) {
                    const std::string item = request.matches[1];
                    answer(response, onWorker([this, item] {
                               if (std::optional<StepAnswer> missing = findItem(*board_, item))
                                   return Reply{missing->status, missing->body};
                               GetCommand get;
                               StepAnswer step = runStep(get, {"--", item}, *board_, 502);
                               return Reply{step.status, step.body};
                           }));
                });
    server_.Put(R"(/api/items/([^/]+))", [this](const httplib::Request &request,
                                                httplib::Response &response) {
        if (!options_.allowWrites)
            return error(response, 403,
                         "the service is read-only (zlhub serve --allow-writes lets writes in)");
        if (!authorised(request)) {
            response.set_header("WWW-Authenticate", "Bearer");
            return error(response, 401, "a write needs the service's token (Authorization: Bearer TOKEN)");
        }
        // A chunked body has no length to refuse it by before it is read.
        if (request.body.size() > kMaxBody)
            return error(response, 413, fmt::format("the body is larger than {} bytes", kMaxBody));
        auto words = setWords(request.matches[1], request.body);
        if (auto *mistake = std::get_if<std::string>(&words))
            return error(response, 400, *mistake);
        const std::string item = request.matches[1];
        answer(response, onWorker([this, item, words = std::get<std::vector<std::string>>(words)] {
                   if (std::optional<StepAnswer> missing = findItem(*board_, item))
                       return Reply{missing->status, missing->body};
                   SetCommand set;
                   StepAnswer step = runStep(set, words, *board_, 409);
                   board_->forgetList();
                   if (step.status == 409) {
                       board_->undo();
                   } else if (step.status == 200) {
                       if (std::string failure = board_->saveNow(); !failure.empty())
                           return Reply{500, errorBody(failure)};
                   }
                   return Reply{step.status, step.body};
               }));
    });
    // The latest round's readings: the board is read once an interval whatever the number of clients.
    server_.Get("/api/sensors", [this](const httplib::Request &, httplib::Response &response) {
        json(response, 200, board_->latestSensors());
    });
    auto history = [this](const httplib::Request &request, httplib::Response &response, bool csv) {
        auto param = [&](const char *name) {
            return request.has_param(name) ? std::optional<std::string>(request.get_param_value(name))
                                           : std::nullopt;
        };
        try {
            HistoryReport::Query query = HistoryReport::parseQuery(param("since"), param("step"));
            board_->withHistory([&](SensorHistory *ring) {
                if (ring->size() == 0)
                    return error(response, 503, "no round was read yet");
                if (csv)
                    response.set_content(ring->csv(query.since, query.step), "text/csv");
                else
                    json(response, 200, JsonStyle::document(ring->json(query.since, query.step)));
            });
        } catch (const BadHistoryQuery &mistake) {
            error(response, 400, mistake.what());
        }
    };
    server_.Get("/api/sensors/history",
                [history](const httplib::Request &request, httplib::Response &response) {
                    history(request, response, false);
                });
    server_.Get("/api/sensors/history.csv",
                [history](const httplib::Request &request, httplib::Response &response) {
                    history(request, response, true);
                });
    server_.Get("/api/board", [this](const httplib::Request &, httplib::Response &response) {
        answer(response, onWorker([this] {
                   Json regions = Json::array();
                   for (const sim::RomRegion &region : sim::kRomRegions)
                       regions.push_back(
                           {{"name", region.name}, {"offset", region.offset}, {"size", region.size}});
                   size_t historyBytes =
                       board_->withHistory([](SensorHistory *ring) { return ring->bytes(); });
                   Json body{{"board", options_.boardPath ? Json(*options_.boardPath) : Json("built-in")},
                             {"firmware", firmwareJson()},
                             {"flash", {{"size", sim::kRomSize}, {"regions", regions}}},
                             {"service",
                              {{"allowWrites", options_.allowWrites},
                               {"interval", options_.interval},
                               {"history", options_.history},
                               {"historyBytes", historyBytes}}}};
                   return Reply{200, JsonStyle::document(body)};
               }));
    });
    server_.Get("/metrics", [this](const httplib::Request &, httplib::Response &response) {
        response.set_content(metrics(), "text/plain; version=0.0.4");
    });
    // A known path with a method it does not take.
    auto wrongMethod = [](const httplib::Request &request, httplib::Response &response) {
        error(response, 405, fmt::format("{} is not taken here", request.method));
    };
    for (const char *path : {"/api/items", "/api/items/[^/]+", "/api/sensors", "/api/sensors/history",
                             "/api/sensors/history.csv", "/api/board", "/metrics"}) {
        server_.Post(path, wrongMethod);
        server_.Delete(path, wrongMethod);
        server_.Patch(path, wrongMethod);
        if (std::strcmp(path, "/api/items/[^/]+") != 0)
            server_.Put(path, wrongMethod);
    }
    registerDashboard(*this);
}

std::string Service::metrics() const
{
    std::string text = board_->withHistory([](SensorHistory *ring) { return HistoryReport::metrics(*ring); });
    text += fmt::format("zlhub_serve_requests_total {}\n", requests_.load());
    text += fmt::format("zlhub_serve_refused_total {}\n", refused_.load());
    text += fmt::format("zlhub_serve_timed_out_total {}\n", timedOut_.load());
    text += fmt::format("zlhub_serve_rounds_total {}\n", worker_->rounds());
    text += fmt::format("zlhub_serve_jobs_total {}\n", worker_->jobs());
    text += fmt::format("zlhub_serve_board_reloads_total {}\n", board_->reloads());
    text += fmt::format("zlhub_serve_worker_overlaps_total {}\n", worker_->overlaps() + guard_->overlaps());
    return text;
}

int Service::run()
{
    server_.set_payload_max_length(kMaxBody);
    server_.set_read_timeout(kReadTimeoutSeconds, 0);
    server_.set_write_timeout(kWriteTimeoutSeconds, 0);
    server_.set_keep_alive_timeout(2);
    server_.set_keep_alive_max_count(1000);
    // An answer goes out as soon as it is written, not after the client's delayed acknowledgement.
    server_.set_tcp_nodelay(true);
    // SO_REUSEADDR alone, so that a restart binds while the last run's connections linger. The
    // library's default adds SO_REUSEPORT, with which a second service on a port in use binds as
    // well and the kernel shares the connections out between the two.
    server_.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    if (options_.port == 0) {
        boundPort_ = server_.bind_to_any_port(options_.address);
        if (boundPort_ < 0)
            throw ToolError(fmt::format("cannot listen on {}: no free port", options_.address));
    } else {
        if (!server_.bind_to_port(options_.address, options_.port))
            throw ToolError(fmt::format("cannot listen on {}:{}: {}", options_.address, options_.port,
                                        std::strerror(errno)));
        boundPort_ = options_.port;
    }

    // SIGINT and SIGTERM are blocked in every thread made from here on; one thread waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    worker_->start();
    std::atomic<bool> listening{true};
    std::thread stopper([this, signals, &listening] {
        int which = 0;
        sigwait(&signals, &which);
        // A signal that came before the server began listening finds nothing to stop yet: it stops
        // the server once it runs.
        while (listening.load()) {
            server_.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    std::string where = fmt::format("http://{}:{}/", options_.address, boundPort_);
    std::string mode = options_.allowWrites ? "writes allowed" : "read-only";
    std::string tokenPlace = token_ ? fmt::format("; token in {}", token_->path()) : "";
    std::fprintf(stderr, "zlhub: serving %s (board %s, %s%s)\n", where.c_str(),
                 options_.boardPath ? options_.boardPath->c_str() : "built-in", mode.c_str(),
                 tokenPlace.c_str());
    std::fflush(stderr);

    // Returns once the listener closed and every running request finished.
    server_.listen_after_bind();
    // A listener that ended by itself leaves the stopper waiting: a signal of its own ends it.
    if (listening.exchange(false))
        pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    worker_->stop();
    std::fprintf(stderr, "zlhub: stopped\n");
    return 0;
}

} // namespace zlhub::serve
