// The service's HTTP server: cpp-httplib's, with its connections read and written through a stream
// of the service's own, which gives each request a deadline for the whole of it and a bound on its
// bytes. The library's own time-outs are per read: a client that sends a byte every few seconds, or
// header after header without end, would keep a thread of the pool (or the memory) for as long as it
// liked, and some dozens of them would stall every other client.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

namespace zlhub::serve {

class GuardedServer : public httplib::Server {
  public:
    // The request line and the headers together at most.
    static constexpr size_t kMaxHead = 64 * 1024;

    // Requests on a pool of `threads`; a body's bytes as they come (chunked framing included) at
    // most `maxBodyOnWire`: past them the request is cut off and answered 413.
    GuardedServer(size_t threads, size_t maxBodyOnWire);

    // Why the request being handled on this thread was cut off, if it was: the status it is
    // answered with and the message. For the error handler, which runs on the same thread.
    struct Cut {
        int status;
        std::string message;
    };
    static std::optional<Cut> currentCut();

  private:
    // Replaces the library's loop of keep-alive requests on one connection with one on the stream
    // above; the requests themselves are still the library's (process_request).
    bool process_and_close_socket(socket_t sock) override;

    size_t maxBodyOnWire_;

  public:
    // The pool's threads, those at work, and the connections accepted and not yet given one.
    struct Pool {
        size_t threads = 0;
        std::atomic<size_t> busy{0};
        std::atomic<size_t> waiting{0};
        // Every thread at work and a connection waiting: a kept-alive connection then ends after
        // its request (or at once when idle), so that clients that keep theirs busy cannot hold
        // every thread.
        bool exhausted() const { return waiting > 0 && busy >= threads; }
    };

  private:
    Pool pool_;
};

} // namespace zlhub::serve
