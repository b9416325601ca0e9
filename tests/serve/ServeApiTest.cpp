// zlhub serve as a process on loopback, driven by a real HTTP client: every route against what the
// command line gives, every refusal, writes and other tools' changes, a stop during a request, a
// stalled client, and a bounded load.
#include "ScratchFolder.h"
#include "ServeProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using json = nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;

class ServeApi : public testing::Test {
  protected:
    ScratchFolder folder{"zlhub_serve_test"};
    std::string board = (folder / "board.json").string();
    std::string tokenFile = (folder / "token").string();

    void SetUp() override { writeFile(board, readFile(ZLHUB_BOARD_PROFILE)); }

    ToolRun hub(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--plugin", ZLHUB_PLUGIN, "--board", board});
        return runTool(ZLHUB_PROGRAM, arguments, folder.path());
    }
    json hubJson(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "--json");
        ToolRun run = hub(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return json::parse(run.out);
    }
    std::unique_ptr<ServeProcess> serve(std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.begin(), {"--listen", "127.0.0.1:0"});
        return std::make_unique<ServeProcess>(folder.path(), board, arguments);
    }
    std::unique_ptr<ServeProcess> serveWritable()
    {
        return serve({"--allow-writes", "--token-file", tokenFile});
    }
    std::string token() const
    {
        std::string text = readFile(tokenFile);
        return text.substr(0, text.find('\n'));
    }
    static httplib::Client client(const ServeProcess &service)
    {
        httplib::Client client("127.0.0.1", service.port());
        client.set_read_timeout(10, 0);
        // The paths go as written, already URL-encoded, as curl sends them.
        client.set_url_encode(false);
        client.set_tcp_nodelay(true);
        return client;
    }
    static json body(const httplib::Result &result)
    {
        EXPECT_TRUE(result) << httplib::to_string(result.error());
        return result ? json::parse(result->body) : json();
    }
};

// Every route answers what the command line gives for it, in the same JSON.
TEST_F(ServeApi, EveryRouteAnswersWhatTheCommandLineGives)
{
    const json list = hubJson({"list"});
    const json cpu = hubJson({"get", "CPU"});
    const json sensors = hubJson({"sensors"});
    auto service = serve();
    httplib::Client http = client(*service);

    auto items = http.Get("/api/items");
    ASSERT_TRUE(items);
    EXPECT_EQ(items->status, 200);
    EXPECT_EQ(items->get_header_value("Content-Type"), "application/json");
    // The package power answers the average since its previous read, which moves with the board's
    // clock: its reading is the one field that may differ between two lists.
    auto steady = [](json document) {
        for (json &item : document) {
            if (item.at("idHex") == "0x0B060082")
                item.erase("value"), item.erase("quantity");
        }
        return document;
    };
    EXPECT_EQ(steady(json::parse(items->body)), steady(list));
    for (const char *path : {"/api/items/CPU", "/api/items/cpu", "/api/items/0x06030012"}) {
        auto got = http.Get(path);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 200) << path;
        EXPECT_EQ(json::parse(got->body), cpu) << path;
    }
    // A name with a space, URL-encoded.
    auto package = http.Get("/api/items/CPU%20Package");
    ASSERT_TRUE(package);
    EXPECT_EQ(package->status, 200) << package->body;
    EXPECT_EQ(json::parse(package->body).at("idHex"), "0x06030015");

    json served = body(http.Get("/api/sensors"));
    ASSERT_EQ(served.size(), sensors.size());
    for (size_t i = 0; i < sensors.size(); ++i) {
        EXPECT_EQ(served[i].at("name"), sensors[i].at("name"));
        EXPECT_EQ(served[i].at("reading"), sensors[i].at("reading"));
        EXPECT_EQ(served[i].at("alarm"), sensors[i].at("alarm"));
    }

    json boardInfo = body(http.Get("/api/board"));
    EXPECT_EQ(boardInfo.at("board"), board);
    EXPECT_EQ(boardInfo.at("firmware").at("version"), "1.20");
    EXPECT_EQ(boardInfo.at("flash").at("size"), 16777216);
    EXPECT_EQ(boardInfo.at("flash").at("regions").size(), 15u);
    EXPECT_EQ(boardInfo.at("service").at("allowWrites"), false);
    EXPECT_GT(boardInfo.at("service").at("historyBytes").get<int64_t>(), 0);

    json history = body(http.Get("/api/sensors/history?since=600&step=1"));
    // Every reading of `sensors`, then the package power.
    ASSERT_EQ(history.at("sensors").size(), sensors.size() + 1);
    for (size_t i = 0; i < sensors.size(); ++i)
        EXPECT_EQ(history.at("sensors")[i].at("name"), sensors[i].at("name"));
    EXPECT_FALSE(history.at("times").empty());
    EXPECT_EQ(history.at("sensors")[0].at("values").size(), history.at("times").size());
    auto csv = http.Get("/api/sensors/history.csv");
    ASSERT_TRUE(csv);
    EXPECT_EQ(csv->status, 200);
    EXPECT_THAT(csv->body, StartsWith("time,CPU [°C],"));

    auto metrics = http.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 200);
    EXPECT_THAT(metrics->body, HasSubstr("zlhub_sensor_celsius{id=\"0x06030012\",name=\"CPU\"} 38\n"));
    EXPECT_THAT(metrics->body, HasSubstr("zlhub_serve_worker_overlaps_total 0\n"));

    const struct {
        const char *method;
        const char *path;
        int status;
        const char *message;
    } mistakes[] = {
        {"GET", "/api/nothing", 404, "no such path"},
        {"GET", "/api/items/No%20Such%20Item", 404, "unknown item \"No Such Item\""},
        {"GET", "/api/items/0x7F000001", 404, "unknown item 0x7F000001"},
        {"GET", "/api/items/CPU%20Fan", 400, "the name \"CPU Fan\" matches 2 items"},
        {"DELETE", "/api/items/CPU", 405, "DELETE is not taken here"},
        {"POST", "/api/sensors", 405, "POST is not taken here"},
        {"GET", "/api/sensors/history?since=ten", 400, "since \"ten\": expected a number of seconds"},
        {"GET", "/api/sensors/history.csv?step=-1", 400, "step -1: expected a number of seconds"},
    };
    for (const auto &m : mistakes) {
        httplib::Request request;
        request.method = m.method;
        request.path = m.path;
        auto result = http.send(request);
        ASSERT_TRUE(result) << m.path;
        EXPECT_EQ(result->status, m.status) << m.method << " " << m.path;
        EXPECT_THAT(json::parse(result->body).at("error").get<std::string>(), HasSubstr(m.message)) << m.path;
    }
    EXPECT_EQ(service->stop().exitCode, 0);
}

// Every request that the service refuses changes nothing: the board's profile stays as it was.
TEST_F(ServeApi, RefusesEveryUnsafeOrMalformedRequestAndChangesNothing)
{
    ToolRun commandLine = hub({"set", "0x04070010", "--", "-5000mV"});
    ASSERT_EQ(commandLine.exitCode, 1);
    const std::string setMessage =
        commandLine.err.substr(std::string("zlhub: ").size(), commandLine.err.size() - 8);
    const std::string before = readFile(board);
    auto service = serveWritable();
    const std::string host = service->host();
    const std::string bearer = "Bearer " + token();
    const std::string wrongToken = "Bearer " + std::string(token().size(), '0');
    const std::string good = R"({"value": "1", "operation": "1"})";
    const struct {
        const char *what;
        std::string method, path, body;
        httplib::Headers headers;
        int status;
        std::string message;
    } cases[] = {
        {"no token", "PUT", "/api/items/0x04070010", good, {}, 401, "needs the service's token"},
        {"not a bearer",
         "PUT",
         "/api/items/0x04070010",
         good,
         {{"Authorization", "Basic " + token()}},
         401,
         "needs the service's token"},
        {"wrong token",
         "PUT",
         "/api/items/0x04070010",
         good,
         {{"Authorization", wrongToken}},
         401,
         "needs the service's token"},
        {"a longer token",
         "PUT",
         "/api/items/0x04070010",
         good,
         {{"Authorization", bearer + "0"}},
         401,
         "needs the service's token"},
        {"wrong Host",
         "GET",
         "/api/items/CPU",
         "",
         {{"Host", "attacker.example:" + std::to_string(service->port())}},
         421,
         "Host is not this service's address"},
        {"wrong port in Host",
         "GET",
         "/api/sensors",
         "",
         {{"Host", "127.0.0.1:1"}},
         421,
         "Host is not this service's address"},
        {"cross-site Origin",
         "PUT",
         "/api/items/0x04070010",
         good,
         {{"Authorization", bearer}, {"Origin", "http://attacker.example"}},
         403,
         "from another site"},
        {"Sec-Fetch-Site",
         "PUT",
         "/api/items/0x04070010",
         good,
         {{"Authorization", bearer}, {"Sec-Fetch-Site", "cross-site"}},
         403,
         "from another site"},
        {"oversized body",
         "PUT",
         "/api/items/0x04070010",
         std::string(20000, ' '),
         {{"Authorization", bearer}},
         413,
         "larger than"},
        {"oversized query",
         "GET",
         "/api/sensors/history?since=" + std::string(2000, '1'),
         "",
         {},
         414,
         "query is longer"},
        {"malformed JSON",
         "PUT",
         "/api/items/0x04070010",
         "{value",
         {{"Authorization", bearer}},
         400,
         "the body is not JSON"},
        {"not an object",
         "PUT",
         "/api/items/0x04070010",
         "[1]",
         {{"Authorization", bearer}},
         400,
         "not a JSON object"},
        {"unknown field",
         "PUT",
         "/api/items/0x04070010",
         R"({"value": "1", "force": true})",
         {{"Authorization", bearer}},
         400,
         "unknown field \"force\""},
        {"a number for the value",
         "PUT",
         "/api/items/0x04070010",
         R"({"value": 1})",
         {{"Authorization", bearer}},
         400,
         "\"value\" is not a string"},
        {"a malformed operation",
         "PUT",
         "/api/items/0x04070010",
         R"({"value": "1", "operation": "later"})",
         {{"Authorization", bearer}},
         400,
         "malformed operation \"later\""},
        {"bad value",
         "PUT",
         "/api/items/0x04070010",
         R"({"value": "-5000mV"})",
         {{"Authorization", bearer}},
         400,
         setMessage},
        {"unknown item", "PUT", "/api/items/Nothing", good, {{"Authorization", bearer}}, 404, "unknown item"},
        {"an item that refuses",
         "PUT",
         "/api/items/0x040600A0",
         R"({"value": "5"})",
         {{"Authorization", bearer}},
         409,
         "item 0x040600A0 answered 2 not supported to set"},
    };
    httplib::Client http = client(*service);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Request request;
        request.method = c.method;
        request.path = c.path;
        request.body = c.body;
        request.headers = c.headers;
        if (!c.body.empty())
            request.set_header("Content-Type", "application/json");
        auto result = http.send(request);
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, c.status) << result->body;
        json answer = json::parse(result->body);
        if (c.message == setMessage) {
            EXPECT_EQ(answer.at("error"), setMessage);
        } else {
            EXPECT_THAT(answer.at("error").get<std::string>(), HasSubstr(c.message));
        }
        if (c.status == 409) {
            EXPECT_EQ(answer.at("report").at("status"), 2);
        }
        EXPECT_THAT(result->body, testing::Not(HasSubstr(token())));
    }
    EXPECT_EQ(service->stop().exitCode, 0);
    EXPECT_EQ(readFile(board), before);
    EXPECT_EQ(hubJson({"get", "0x04070010"}).at("value"), 0);
}

// A read-only service refuses every write, token or not; its token file, when it made one, is its
// owner's alone and goes with it; the token is never printed.
TEST_F(ServeApi, AReadOnlyServiceRefusesWritesAndTheTokenStaysSecret)
{
    {
        auto service = serve();
        auto result = client(*service).Put("/api/items/0x04070010", R"({"value": "1"})", "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 403);
        EXPECT_THAT(json::parse(result->body).at("error").get<std::string>(), HasSubstr("read-only"));
        EXPECT_FALSE(std::filesystem::exists(tokenFile));
    }
    auto service = serveWritable();
    auto status = std::filesystem::status(tokenFile);
    EXPECT_EQ(status.permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string secret = token();
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_THAT(service->errors(), HasSubstr(tokenFile));
    ToolRun stopped = service->stop();
    EXPECT_EQ(stopped.exitCode, 0);
    EXPECT_THAT(stopped.err, testing::Not(HasSubstr(secret)));
    EXPECT_FALSE(std::filesystem::exists(tokenFile));
}

// Mistakes on the command line are reported before anything listens: exit 1, one line, the token
// file the user gave left alone.
TEST_F(ServeApi, CommandLineMistakesAreRefusedBeforeItListens)
{
    const std::string openToken = (folder / "open.token").string();
    writeFile(openToken, std::string(64, 'a') + "\n");
    std::filesystem::permissions(openToken, std::filesystem::perms::owner_read |
                                                std::filesystem::perms::owner_write |
                                                std::filesystem::perms::group_read);
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"serve", "--listen", "8730"}, "--listen 8730: expected ADDRESS:PORT"},
        {{"serve", "--listen", "127.0.0.1:99999"}, "the port is not a number from 0 to 65535"},
        {{"serve", "--listen", "example.org:80"}, "the address is not an IPv4 address"},
        {{"serve", "--interval", "0"}, "--interval 0 out of range"},
        {{"serve", "--history", "ten"}, "--history ten: expected a duration such as 24h"},
        {{"serve", "--history", "0.5s"}, "expected at least one interval"},
        {{"serve", "+", "list"}, "serve runs until interrupted, so it must be the run's only command"},
        {{"serve", "--listen", "127.0.0.1:0", "--allow-writes", "--token-file", openToken},
         "may be read or written by others (mode 0640)"},
    };
    for (const auto &c : cases) {
        ToolRun run = hub(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.message;
        EXPECT_THAT(run.err, HasSubstr(c.message));
        EXPECT_THAT(run.err, testing::Not(HasSubstr("serving")));
    }
    EXPECT_EQ(readFile(openToken), std::string(64, 'a') + "\n");
}

// A port another service listens on is refused (exit 1, naming the port), never shared with it:
// the second service, on a board of its own, would answer some of the first one's requests.
TEST_F(ServeApi, APortInUseIsRefused)
{
    auto first = serve();
    const std::string other = (folder / "other.json").string();
    writeFile(other, readFile(ZLHUB_BOARD_PROFILE));
    StartedTool second = startTool(
        ZLHUB_PROGRAM, {"--plugin", ZLHUB_PLUGIN, "--board", other, "serve", "--listen", first->host()},
        folder.path());
    bool ended = false;
    for (int wait = 0; wait < 1000 && !ended; ++wait) {
        // Seen ended, left for finishTool to collect.
        siginfo_t info{};
        ended = waitid(P_PID, static_cast<id_t>(second.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == second.pid;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended)
        kill(second.pid, SIGTERM);
    ToolRun run = finishTool(second);
    EXPECT_TRUE(ended) << "a second service listened on the port in use: " << run.err;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("cannot listen on " + first->host() + ": Address already in use"));
    EXPECT_EQ(readFile(other), readFile(ZLHUB_BOARD_PROFILE));
    auto answer = client(*first).Get("/api/board");
    ASSERT_TRUE(answer);
    EXPECT_EQ(json::parse(answer->body).at("board"), board);
}

// Off the loopback address every request needs the token, reads too, and the token file the user
// gave is the one taken.
TEST_F(ServeApi, AnotherAddressNeedsTheTokenForEveryRequest)
{
    const std::string given = std::string(40, 'k');
    writeFile(tokenFile, given + "\n");
    std::filesystem::permissions(tokenFile,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto service = std::make_unique<ServeProcess>(
        folder.path(), board, std::vector<std::string>{"--listen", "0.0.0.0:0", "--token-file", tokenFile});
    httplib::Client http = client(*service);
    auto bare = http.Get("/api/sensors");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 401);
    EXPECT_EQ(bare->get_header_value("WWW-Authenticate"), "Bearer");
    auto wrong = http.Get("/api/sensors", {{"Authorization", "Bearer " + std::string(40, 'x')}});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
    auto right = http.Get("/api/sensors", {{"Authorization", "Bearer " + given}});
    ASSERT_TRUE(right);
    EXPECT_EQ(right->status, 200);
    EXPECT_EQ(service->stop().exitCode, 0);
    // A token file the user gave stays.
    EXPECT_EQ(readFile(tokenFile), given + "\n");
}

// A write is saved at once: another zlhub sees it while the service still runs, and the service sees
// what another tool changes.
TEST_F(ServeApi, WritesAreSavedAtOnceAndOtherToolsChangesAreSeen)
{
    auto service = serveWritable();
    httplib::Client http = client(*service);
    httplib::Headers auth{{"Authorization", "Bearer " + token()}};
    // The value of an item in the list of every item, which the service keeps for up to an interval.
    auto listed = [&](const std::string &idHex, const char *field) {
        for (const json &item : body(http.Get("/api/items")))
            if (item.at("idHex") == idHex)
                return item.at(field);
        ADD_FAILURE() << "no item " << idHex << " in the list";
        return json();
    };
    EXPECT_EQ(listed("0x04070010", "value"), 0);
    auto put =
        http.Put("/api/items/0x04070010", auth, R"({"value": "1", "operation": "1"})", "application/json");
    ASSERT_TRUE(put);
    ASSERT_EQ(put->status, 200) << put->body;
    // The list the service kept from before the write is not served after it.
    EXPECT_EQ(listed("0x04070010", "value"), 1);
    // The document `zlhub --json set` prints for the same write on a copy of the board as it was.
    const std::string copy = (folder / "copy.json").string();
    writeFile(copy, readFile(ZLHUB_BOARD_PROFILE));
    ToolRun set = runTool(
        ZLHUB_PROGRAM,
        {"--plugin", ZLHUB_PLUGIN, "--board", copy, "--json", "set", "0x04070010", "1", "--operation", "1"},
        folder.path());
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(json::parse(put->body), json::parse(set.out));
    EXPECT_EQ(hubJson({"get", "0x04070010"}).at("value"), 1);

    ToolRun setSensor =
        runTool(ZLBOARD_PROGRAM, {"--board", board, "set-sensor", "temperatures.cpu", "55"}, folder.path());
    ASSERT_EQ(setSensor.exitCode, 0) << setSensor.err;
    EXPECT_EQ(body(http.Get("/api/items/CPU")).at("quantity"), 55);
    EXPECT_EQ(listed("0x06030012", "quantity"), 55);
    // The write made before the other tool's change is still there: it was saved, and the service
    // took up the profile as the other tool left it.
    EXPECT_EQ(body(http.Get("/api/items/0x04070010")).at("value"), 1);
    // The next round reads it too.
    bool seen = false;
    for (int wait = 0; wait < 50 && !seen; ++wait) {
        json sensors = body(http.Get("/api/sensors"));
        seen = sensors[0].at("reading") == 55.0;
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(service->stop().exitCode, 0);
    EXPECT_EQ(hubJson({"get", "0x04070010"}).at("value"), 1);
}

// A profile left malformed by another program is not taken up: the service goes on with the board it
// has, says so once, and takes up the profile once it is whole again.
TEST_F(ServeApi, AMalformedProfileLeavesTheBoardAsItWas)
{
    const std::string whole = readFile(board);
    auto service = serve();
    httplib::Client http = client(*service);
    writeFile(board, "{ not a profile");
    auto during = http.Get("/api/items/CPU");
    ASSERT_TRUE(during);
    EXPECT_EQ(during->status, 200);
    EXPECT_EQ(json::parse(during->body).at("quantity"), 38);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(body(http.Get("/api/sensors"))[0].at("reading"), 38.0);
    EXPECT_THAT(service->errors(), HasSubstr("the board's profile changed but was not taken up"));

    writeFile(board, whole);
    ToolRun setSensor =
        runTool(ZLBOARD_PROGRAM, {"--board", board, "set-sensor", "temperatures.cpu", "61"}, folder.path());
    ASSERT_EQ(setSensor.exitCode, 0) << setSensor.err;
    EXPECT_EQ(body(http.Get("/api/items/CPU")).at("quantity"), 61);
    EXPECT_EQ(service->stop().exitCode, 0);
}

// A socket to the service with `text` sent on it; -1 when it cannot connect.
int sendPart(int port, const std::string &text)
{
    int fd = connectLoopback(port);
    if (fd < 0)
        return -1;
    EXPECT_EQ(send(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    return fd;
}

std::string receiveAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

// SIGTERM while a write's body is still coming: the service stops taking connections, finishes the
// request (the write made and saved), then exits 0.
TEST_F(ServeApi, AStopLetsTheRunningRequestFinish)
{
    auto service = serveWritable();
    const std::string bodyText = R"({"value": "1", "operation": "1"})";
    const std::string head =
        "PUT /api/items/0x04070010 HTTP/1.1\r\nHost: " + service->host() + "\r\nAuthorization: Bearer " +
        token() + "\r\nConnection: close\r\nContent-Length: " + std::to_string(bodyText.size()) + "\r\n\r\n";
    int fd = sendPart(service->port(), head + bodyText.substr(0, 10));
    ASSERT_GE(fd, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(service->pid(), SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // No new connection is taken any more.
    int late = sendPart(service->port(), "GET /api/sensors HTTP/1.1\r\n\r\n");
    EXPECT_EQ(late, -1);
    if (late >= 0)
        close(late);
    std::string rest = bodyText.substr(10);
    ASSERT_EQ(send(fd, rest.data(), rest.size(), 0), static_cast<ssize_t>(rest.size()));
    std::string answer = receiveAll(fd);
    close(fd);
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 200"));
    ToolRun stopped = service->stop();
    EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
    EXPECT_EQ(hubJson({"get", "0x04070010"}).at("value"), 1);
}

// A client that sends half a request and stalls holds neither the worker nor the other requests.
TEST_F(ServeApi, AStalledClientDoesNotStopOtherRequests)
{
    auto service = serve();
    std::vector<int> stalled;
    for (int i = 0; i < 4; ++i)
        stalled.push_back(
            sendPart(service->port(), "GET /api/items HTTP/1.1\r\nHost: " + service->host() + "\r\n"));
    httplib::Client http = client(*service);
    for (int i = 0; i < 20; ++i) {
        auto started = std::chrono::steady_clock::now();
        auto result = http.Get(i % 2 ? "/api/items" : "/api/sensors");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    }
    // The stalled ones are dropped after the read time-out, not kept forever.
    for (int fd : stalled) {
        auto started = std::chrono::steady_clock::now();
        std::string answer = receiveAll(fd);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        close(fd);
    }
    EXPECT_EQ(service->stop().exitCode, 0);
}

// 32 clients, 10,000 requests of /api/sensors and /api/items: no error, the plug-in entered by one
// thread at a time, the memory flat, the latency printed.
TEST_F(ServeApi, BoundedLoad)
{
    auto service = serve();
    constexpr int kClients = 32;
    constexpr int kRequests = 10000;
    auto runLoad = [&](int total, std::vector<double> &latencies) {
        std::atomic<int> next{0};
        std::atomic<int> failures{0};
        std::vector<std::vector<double>> each(kClients);
        std::vector<std::thread> threads;
        for (int c = 0; c < kClients; ++c) {
            threads.emplace_back([&, c] {
                httplib::Client http = client(*service);
                http.set_keep_alive(true);
                for (int i; (i = next++) < total;) {
                    auto started = std::chrono::steady_clock::now();
                    auto result = http.Get(i % 2 ? "/api/items" : "/api/sensors");
                    each[c].push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                            .count());
                    if (!result || result->status != 200 || result->body.empty())
                        failures++;
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        for (const auto &times : each)
            latencies.insert(latencies.end(), times.begin(), times.end());
        return failures.load();
    };
    // A first run brings every thread of the service and its memory to their working size.
    std::vector<double> warmUp;
    ASSERT_EQ(runLoad(kRequests, warmUp), 0);
    const long before = residentKiB(service->pid());
    std::vector<double> latencies;
    EXPECT_EQ(runLoad(kRequests, latencies), 0);
    const long after = residentKiB(service->pid());
    ASSERT_EQ(latencies.size(), static_cast<size_t>(kRequests));
    std::sort(latencies.begin(), latencies.end());
    const double p50 = latencies[latencies.size() / 2];
    const double p99 = latencies[latencies.size() * 99 / 100];
    std::printf(
        "load: %d requests, %d clients: p50 %.3f ms, p99 %.3f ms; RSS %ld KiB before, %ld KiB after\n",
        kRequests, kClients, p50, p99, before, after);
    EXPECT_LT(p99, 100.0);
    // The simulated board keeps bounded logs of its accesses (a few MiB once full), which fill as it
    // runs; past them nothing a request does may stay behind. Under AddressSanitizer freed memory is
    // held back in its quarantine (tens of MiB) before it is used again, so the service's resident
    // memory there grows with what the requests allocated and freed, not only with what they kept:
    // the bound there only catches a gross leak.
#if defined(__SANITIZE_ADDRESS__)
    constexpr long kGrowthKiB = 64 * 1024;
#else
    constexpr long kGrowthKiB = 8 * 1024;
#endif
    EXPECT_LT(after - before, kGrowthKiB) << "the service's memory grew under load";
    auto metrics = client(*service).Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_THAT(metrics->body, HasSubstr("zlhub_serve_worker_overlaps_total 0\n"));
    EXPECT_THAT(metrics->body, HasSubstr("zlhub_serve_timed_out_total 0\n"));
    EXPECT_EQ(service->stop().exitCode, 0);
}

} // namespace
