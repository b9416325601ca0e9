// `zlhub serve` started as a process for the service's tests: on a free port of 127.0.0.1, with the
// port read from the line it prints where it listens, and stopped by SIGTERM.
#pragma once

#include "ToolProcess.h"

#include <filesystem>
#include <string>
#include <vector>

class ServeProcess {
  public:
    // Starts zlhub with the built plug-in and `arguments` (the serve command's, after "serve") on the
    // board profile `board`, and waits until it listens. The test fails when it does not.
    ServeProcess(const std::filesystem::path &folder, const std::string &board,
                 std::vector<std::string> arguments);
    ~ServeProcess();
    ServeProcess(const ServeProcess &) = delete;
    ServeProcess &operator=(const ServeProcess &) = delete;

    int port() const { return port_; }
    int pid() const { return started_.pid; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // What it printed on stderr so far.
    std::string errors() const;

    // Sends SIGTERM and waits for the process to end.
    ToolRun stop();

  private:
    StartedTool started_;
    int port_ = 0;
    bool stopped_ = false;
};

// The resident set of process `pid` in KiB, from /proc.
long residentKiB(int pid);

// A socket connected to `port` of 127.0.0.1, or -1 when it cannot connect.
int connectLoopback(int port);
