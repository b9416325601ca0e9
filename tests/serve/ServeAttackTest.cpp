// zlhub serve against a hostile client on loopback: slow clients by the dozen, heads and bodies
// without end, a second service on its port, a FIFO planted at its token's path.
#include "ScratchFolder.h"
#include "ServeProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using json = nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;

int connectTo(int port)
{
    int fd = connectLoopback(port);
    if (fd < 0)
        return -1;
    timeval wait{15, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    return fd;
}

// Sends what it can of `text` (the service may close the connection before the end) and returns
// what came back until the service closed it or went quiet.
std::string exchange(int port, const std::string &text)
{
    int fd = connectTo(port);
    if (fd < 0)
        return {};
    for (size_t sent = 0; sent < text.size();) {
        ssize_t n = send(fd, text.data() + sent, std::min<size_t>(65536, text.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<size_t>(n));
        if (answer.find("\r\n\r\n") != std::string::npos && answer.find("}\n") != std::string::npos)
            break;
    }
    close(fd);
    return answer;
}

class ServeAttack : public testing::Test {
  protected:
    ScratchFolder folder{"zlhub_serve_attack_test"};
    std::string board = (folder / "board.json").string();
    std::string tokenFile = (folder / "token").string();

    void SetUp() override { writeFile(board, readFile(ZLHUB_BOARD_PROFILE)); }

    std::unique_ptr<ServeProcess> serve(std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.begin(), {"--listen", "127.0.0.1:0"});
        return std::make_unique<ServeProcess>(folder.path(), board, arguments);
    }
    std::string token() const
    {
        std::string text = readFile(tokenFile);
        return text.substr(0, text.find('\n'));
    }
    std::string fanValue()
    {
        ToolRun run = runTool(ZLHUB_PROGRAM,
                              {"--plugin", ZLHUB_PLUGIN, "--board", board, "--json", "get", "0x04070010"},
                              folder.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return json::parse(run.out).at("value").dump();
    }
    // zlhub serve with `arguments`, which must end by itself within a few seconds: the run, or a
    // failure when it had to be killed.
    ToolRun serveThatEnds(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--plugin", ZLHUB_PLUGIN, "--board", board, "serve"});
        StartedTool started = startTool(ZLHUB_PROGRAM, arguments, folder.path());
        for (int wait = 0; wait < 500; ++wait) {
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(started.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == started.pid)
                return finishTool(started);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(started.pid, SIGKILL);
        ToolRun run = finishTool(started);
        ADD_FAILURE() << "zlhub serve " << testing::PrintToString(arguments)
                      << " did not end by itself: " << run.err;
        return run;
    }
};

// More slow clients than the service has threads, each sending a header a second and never the end
// of its head: each is cut off at its read time-out, so a client that comes after them is answered
// within about that time, not never.
TEST_F(ServeAttack, ASwarmOfSlowClientsDelaysOthersOnlyByTheReadTimeOut)
{
    auto service = serve();
    const std::string start = "GET /api/items HTTP/1.1\r\nHost: " + service->host() + "\r\n";
    std::vector<int> slow;
    for (int i = 0; i < 80; ++i) {
        int fd = connectTo(service->port());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, start.data(), start.size(), MSG_NOSIGNAL), static_cast<ssize_t>(start.size()));
        slow.push_back(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::atomic<bool> dripping{true};
    std::thread drip([&] {
        for (int second = 0; second < 20 && dripping; ++second) {
            for (int fd : slow)
                send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    httplib::Client http("127.0.0.1", service->port());
    http.set_connection_timeout(20, 0);
    http.set_read_timeout(20, 0);
    auto started = std::chrono::steady_clock::now();
    auto result = http.Get("/api/sensors");
    auto waited = std::chrono::steady_clock::now() - started;
    dripping = false;
    drip.join();
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    EXPECT_LT(waited, std::chrono::seconds(9));
    // The slow ones were told why, then closed.
    char buffer[512] = {};
    ssize_t n = recv(slow.front(), buffer, sizeof buffer - 1, 0);
    EXPECT_THAT(std::string(buffer, n > 0 ? size_t(n) : 0), StartsWith("HTTP/1.1 408"));
    for (int fd : slow)
        close(fd);
    EXPECT_EQ(service->stop().exitCode, 0);
}

// More clients than the service has threads, each keeping its connection alive with a request a
// second: while another connection waits for a thread, each gives its own up after its request, so
// the newcomer is answered at once rather than after their thousand requests each.
TEST_F(ServeAttack, ClientsThatKeepTheirConnectionsBusyMakeWayForOthers)
{
    auto service = serve();
    const std::string request = "GET /api/sensors HTTP/1.1\r\nHost: " + service->host() + "\r\n\r\n";
    std::vector<int> busy;
    for (int i = 0; i < 80; ++i) {
        int fd = connectTo(service->port());
        ASSERT_GE(fd, 0);
        busy.push_back(fd);
        // At the pace the service takes them up: its queue of connections not yet taken is short.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::atomic<bool> going{true};
    std::thread load([&] {
        char buffer[65536];
        while (going) {
            for (int fd : busy)
                send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            for (int fd : busy)
                recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    httplib::Client http("127.0.0.1", service->port());
    http.set_read_timeout(10, 0);
    auto started = std::chrono::steady_clock::now();
    auto result = http.Get("/api/sensors");
    auto waited = std::chrono::steady_clock::now() - started;
    going = false;
    load.join();
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    EXPECT_LT(waited, std::chrono::seconds(2));
    for (int fd : busy)
        close(fd);
    EXPECT_EQ(service->stop().exitCode, 0);
}

// A head or a body past the service's bounds is refused as it comes, its bytes not kept: a chunked
// body has no length the library refuses it by, so it is counted as it arrives. A write refused so
// changes nothing.
TEST_F(ServeAttack, HeadsAndBodiesPastTheirBoundsAreCutOff)
{
    auto service = serve({"--allow-writes", "--token-file", tokenFile});
    const std::string fanBefore = fanValue();
    const std::string host = "Host: " + service->host() + "\r\n";
    std::string manyHeaders;
    for (int i = 0; manyHeaders.size() < 1024 * 1024; ++i)
        manyHeaders += "X-Filler-" + std::to_string(i) + ": " + std::string(4000, 'v') + "\r\n";
    auto chunkedWrite = [&](size_t padding) {
        // A valid write, padded with spaces: only its size is wrong.
        std::string body = R"({"value": "1", "operation": "1")" + std::string(padding, ' ') + "}";
        std::string text = "PUT /api/items/0x04070010 HTTP/1.1\r\n" + host + "Authorization: Bearer " +
                           token() + "\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (size_t at = 0; at < body.size(); at += 8192) {
            std::string chunk = body.substr(at, 8192);
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
            text += size + chunk + "\r\n";
        }
        return text + "0\r\n\r\n";
    };
    auto formWrite = [&](size_t padding) {
        std::string body = R"({"value": "1", "operation": "1")" + std::string(padding, ' ') + "}";
        return "PUT /api/items/0x04070010 HTTP/1.1\r\n" + host + "Authorization: Bearer " + token() +
               "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const struct {
        const char *what;
        std::string request;
        std::string status;
        std::string message;
    } cases[] = {
        {"a megabyte of headers", "GET /api/board HTTP/1.1\r\n" + host + manyHeaders + "\r\n", "431",
         "longer than 65536 bytes"},
        {"a chunked body of a megabyte", chunkedWrite(1024 * 1024), "413", "so it was cut off"},
        {"a chunked body just past the limit", chunkedWrite(17 * 1024), "413", "larger than 16384 bytes"},
        // curl -d sends a body form-encoded, for which the HTTP library's own bound is 8,192 bytes.
        {"a form-encoded body of 12 KiB", formWrite(12 * 1024), "413",
         "larger than 8192 bytes, the bound for a form-encoded body"},
    };
    for (const auto &c : cases) {
        std::string answer = exchange(service->port(), c.request);
        EXPECT_THAT(answer, StartsWith("HTTP/1.1 " + c.status)) << c.what;
        EXPECT_THAT(answer, HasSubstr(c.message)) << c.what;
    }
    EXPECT_EQ(fanValue(), fanBefore);
    // The service still answers.
    httplib::Client http("127.0.0.1", service->port());
    auto result = http.Get("/api/sensors");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(service->stop().exitCode, 0);
}

// A write whose save cannot take the board's lock (another tool keeps it past the wait) is answered
// 500 and is not kept in the service's board either: neither served nor saved by a later write.
TEST_F(ServeAttack, AWriteThatCouldNotBeSavedIsNotKept)
{
    setenv("ZL_BOARD_WAIT", "0.5", 1);
    auto service = serve({"--allow-writes", "--token-file", tokenFile});
    unsetenv("ZL_BOARD_WAIT");
    const std::string before = fanValue();
    const std::string profile = readFile(board);
    const std::string lockPath = (folder / "board.lock").string();
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    httplib::Client http("127.0.0.1", service->port());
    http.set_read_timeout(15, 0);
    const httplib::Headers bearer{{"Authorization", "Bearer " + token()}};
    auto write = http.Put("/api/items/0x04070010", bearer,
                          before == "1" ? R"({"value": "0", "operation": "1"})"
                                        : R"({"value": "1", "operation": "1"})",
                          "application/json");
    ASSERT_TRUE(write) << httplib::to_string(write.error());
    EXPECT_EQ(write->status, 500);
    EXPECT_THAT(write->body, HasSubstr("was not saved, so the write was undone"));
    unlink(lockPath.c_str());
    close(lock);
    auto read = http.Get("/api/items/0x04070010");
    ASSERT_TRUE(read);
    EXPECT_EQ(json::parse(read->body).at("value").dump(), before);
    // Another write, which saves, carries nothing of the one undone.
    auto other =
        http.Put("/api/items/0x04070070", bearer, R"({"value": "1", "operation": "1"})", "application/json");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200) << other->body;
    EXPECT_EQ(fanValue(), before);
    EXPECT_EQ(service->stop().exitCode, 0);
    EXPECT_EQ(fanValue(), before);
}

// What must make the service refuse to start, at once rather than waiting: another service on its
// port (which would else share its connections, tokens and writes) and a FIFO at its token's path
// (which would hold the start until someone wrote to it).
TEST_F(ServeAttack, AStartThatCannotBeSafeIsRefusedAtOnce)
{
    auto first = serve();
    const std::string fifo = (folder / "planted.token").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--listen", first->host()}, "cannot listen on " + first->host()},
        {{"--listen", "127.0.0.1:0", "--allow-writes", "--token-file", fifo}, "not a regular file"},
    };
    for (const auto &c : cases) {
        ToolRun run = serveThatEnds(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.message;
        EXPECT_THAT(run.err, HasSubstr(c.message));
    }
    EXPECT_EQ(first->stop().exitCode, 0);
}

} // namespace
