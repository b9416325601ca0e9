/*
 * Runs zlhub serve as a child process and learns its port by polling the child's stderr file. The
 * constructor ends with the port or a recorded test failure, and stopped_ tells the destructor
 * whether a process is left to end. Two free helpers read resident memory and connect over
 * loopback.
 */
#include "ServeProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

ServeProcess::ServeProcess(const std::filesystem::path &folder, const std::string &board,
                           std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"--plugin", ZLHUB_PLUGIN, "--board", board, "serve"});
    started_ = startTool(ZLHUB_PROGRAM, arguments, folder);
    // The closing slash keeps a half-written line from matching, such as ":80" of ":8080/".
    const std::regex listening(R"(serving http://[0-9.]+:([0-9]+)/)");
    for (int wait = 0; wait < 1000; ++wait) {
        std::smatch match;
        const std::string text = errors();
        if (std::regex_search(text, match, listening)) {
            port_ = std::stoi(match[1]);
            return;
        }
        int status = 0;
        if (waitpid(started_.pid, &status, WNOHANG) == started_.pid) {
            // waitpid has reaped the child, so its pid may be reused; the flag keeps the
            // destructor from signalling it.
            stopped_ = true;
            ADD_FAILURE() << "zlhub serve ended before it listened: " << errors();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After about ten seconds (1000 waits of 10 ms) stopped_ is still false, so the destructor
    // ends the process.
    ADD_FAILURE() << "zlhub serve did not say where it listens: " << errors();
}

ServeProcess::~ServeProcess()
{
    if (!stopped_)
        stop();
}

std::string ServeProcess::errors() const
{
    return readFile(started_.errPath);
}

ToolRun ServeProcess::stop()
{
    stopped_ = true;
    kill(started_.pid, SIGTERM);
    return finishTool(started_);
}

long residentKiB(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // stol skips the blanks and stops at the unit: "VmRSS:   5120 kB" gives 5120.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

int connectLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
